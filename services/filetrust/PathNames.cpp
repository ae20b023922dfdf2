// A path's folder and last name by its last slash, and the folders of a path
// that are missing, found by walking up to the first one that exists.
#include <sys/stat.h>

#include <cerrno>

#include <kestrin/filetrust/Descriptor.h>
#include <kestrin/filetrust/PathNames.h>
#include <kestrin/services/StoreError.h>

namespace Kestrin::FileTrust {

std::string parentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<std::string> missingFolders(const std::string& location, std::string folder) {
    using Reason = App::StoreError::Reason;
    std::vector<std::string> missing;
    for (;;) {
        struct stat info {};
        if (::stat(folder.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) {
                throw App::StoreError(Reason::InputOutput, location, folder + " is not a folder");
            }
            break;
        }
        if (errno != ENOENT) {
            throw App::StoreError(Reason::InputOutput, location, systemError(folder));
        }
        missing.insert(missing.begin(), folder);
        const std::string parent = parentOf(folder);
        if (parent == folder) break;
        folder = parent;
    }
    return missing;
}

}  // namespace Kestrin::FileTrust
