#pragma once

// The checks of one regular file found in a folder that was opened and
// checked: no link, nothing but a regular file, and the owner rule.

#include <sys/stat.h>

#include <string>

#include <kestrin/filetrust/FileIdentity.h>
#include <kestrin/filetrust/OwnerRule.h>

namespace Kestrin::FileTrust {

// Throws StoreError (RefusedForSafety) at `location` for the symbolic link
// at `path` (the location itself, or a file beside it): a link would make
// another file the one that is read and written.
[[noreturn]] void refuseLink(const std::string& location, const std::string& path);

// Checks the file `location` from `info`, what fstatat of its name in its
// open folder found, not following a link: not a link, a regular file, of
// `owners` and writable by no one else. The file itself is never opened
// here: a process's locks on a file go with the first descriptor of it that
// the process closes, so a descriptor opened and closed beside a database
// that this process holds open would drop its locks. Throws StoreError:
// RefusedForSafety for a link or an untrusted file, NotOurs for anything but
// a regular file (a FIFO would hang whoever opens it).
FileIdentity checkRegularFileTrusted(const std::string& location, const struct stat& info,
                                     Owners owners);

}  // namespace Kestrin::FileTrust
