#pragma once

// Which file a check examined: its device and inode, so that a later step
// can tell the very file from one put in its place.

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

namespace Kestrin::FileTrust {

// Which file a path named when it was checked.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity& other) const {
        return device == other.device && inode == other.inode;
    }
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

// The identity of the file that `info` describes.
FileIdentity identityFrom(const struct stat& info);

// The identity of the file at `path`, not following a link; nothing when
// there is none.
std::optional<FileIdentity> identityOf(const std::string& path);

}  // namespace Kestrin::FileTrust
