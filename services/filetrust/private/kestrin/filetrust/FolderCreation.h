#pragma once

// The creation of a folder by descriptor: made, opened without following a
// link, checked to be the creator's own and only then given its mode.

#include <sys/types.h>

#include <string>

#include <kestrin/filetrust/Descriptor.h>

namespace Kestrin::FileTrust {

struct MadeFolder {
    Descriptor folder;
    // False when the folder existed already: its mode is then as it was,
    // for the caller to check by its own rule.
    bool created = false;
};

// Makes the folder `name` in `parent` (mkdirat), opens it with O_NOFOLLOW
// and, once fstat shows a folder of this process's user, sets `mode` through
// the descriptor, whatever the umask, and syncs the folder and then
// `parent`, so that a loss of power cannot take the new folder and what is
// later made lasting in it. A folder that exists already (EEXIST: another
// creator was quicker) is opened the same way and never changed, and
// `parent` is synced all the same, since its creator may not have done so
// yet. Throws StoreError at `location`
// naming `subject`: RefusedForSafety when a link or anything but a folder
// stands at the name, or the folder made is not the creator's own (another
// took its place); InputOutput for other failures.
MadeFolder makeFolderAt(int parent, const std::string& name, mode_t mode,
                        const std::string& location, const std::string& subject);

// Throws StoreError (RefusedForSafety) at `location` for `name` in `folder`,
// which could not be opened as a folder without following a link: "SUBJECT
// is a symbolic link", or "... is not a folder".
[[noreturn]] void refuseNonFolderAt(int folder, const std::string& name,
                                    const std::string& location, const std::string& subject);

}  // namespace Kestrin::FileTrust
