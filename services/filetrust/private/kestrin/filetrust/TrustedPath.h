#pragma once

// A folder reached from "/" through trusted folders alone, for a path that
// the environment chose and that a root process must not be led by.

#include <sys/types.h>

#include <optional>
#include <string>

#include <kestrin/filetrust/Descriptor.h>
#include <kestrin/filetrust/OwnerRule.h>

namespace Kestrin::FileTrust {

// Opens the absolute folder `path` one name at a time from "/", each with
// O_NOFOLLOW relative to the folder before it. A link met on the way is read
// and its target walked in its place (at most 40 links), so links are
// followed, but only those that stand in a folder already trusted, and in
// a folder that others may write (a sticky one) only those of root, of the
// process's effective user or of the folder's owner. Every
// folder passed through must be of `owners` and writable by no one else,
// except that a folder above the last may be writable by others when its
// sticky bit keeps them from moving what is in it (as /tmp's does); the last
// folder must pass without exception.
//
// A missing folder is made with `create`'s mode (makeFolderAt) when given;
// otherwise none is returned with errno ENOENT. Throws StoreError at
// `location`: RefusedForSafety for a folder that fails the rule, anything
// but a folder on the way, a link that may not be followed, or too many
// links; InputOutput for a relative
// path and other failures.
Descriptor openTrustedPath(const std::string& location, const std::string& path, Owners owners,
                           std::optional<mode_t> create = std::nullopt);

}  // namespace Kestrin::FileTrust
