// A file's identity from what stat found.
#include <kestrin/filetrust/FileIdentity.h>

namespace Kestrin::FileTrust {

FileIdentity identityFrom(const struct stat& info) {
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
}

std::optional<FileIdentity> identityOf(const std::string& path) {
    struct stat info {};
    // Any failure gives none, a folder that may not be searched as much as a missing file; errno
    // still tells them apart.
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return identityFrom(info);
}

}  // namespace Kestrin::FileTrust
