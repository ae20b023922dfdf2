#pragma once

// The one rule by which this library trusts a file or folder that it opened:
// who may own it, and that no one else may write it.

#include <sys/stat.h>

#include <string>

namespace Kestrin::FileTrust {

// Who may own what is checked. "The user" is the process's effective user.
enum class Owners {
    // The user alone: files that the user must be able to write.
    User,
    // The user or root: a store that decides the user's starts.
    UserOrRoot,
    // Root alone: what every user of the machine trusts.
    Root,
    // Anyone: what is only read and decides nothing.
    Anyone,
};

// True when `owners` may own `info` and neither group nor others may write
// it; the sticky bit changes nothing, since whoever may write a folder may
// still add to it.
bool isTrusted(const struct stat& info, Owners owners);

// Throws StoreError (RefusedForSafety) at `location` unless isTrusted:
// "refused: SUBJECT is owned by uid N, mode 0NNN; it must be ...". An empty
// `subject` names the location itself: "refused: owned by uid N, ...".
void checkTrusted(const std::string& location, const std::string& subject, const struct stat& info,
                  Owners owners);

}  // namespace Kestrin::FileTrust
