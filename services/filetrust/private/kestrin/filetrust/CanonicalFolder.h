#pragma once

// The path with no links that names a folder this process holds open.

#include <sys/stat.h>

#include <optional>
#include <string>

namespace Kestrin::FileTrust {

// The absolute path, free of links, "." and "..", of the open folder
// `folder`, which was opened as `openedAs` and which fstat showed as
// `opened`; verified to name that same folder now. None (errno set) when it
// cannot be found or names another.
std::optional<std::string> canonicalPathOf(int folder, const std::string& openedAs,
                                           const struct stat& opened);

}  // namespace Kestrin::FileTrust
