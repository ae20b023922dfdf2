#pragma once

// The creation of a missing store and its undoing, so that a store that
// cannot be created leaves nothing behind and none is ever seen half made.

#include <functional>
#include <string>
#include <vector>

#include <kestrin/filetrust/Descriptor.h>

namespace Kestrin::App::Sqlite {

// The creation of a missing store, undone unless the opening succeeds: a
// store that cannot be created leaves nothing behind.
//
// The database is made whole in a file of this opening's own beside the
// store (a CreatorFile) and only then moved into place, so that no start
// ever sees a store half made, and nothing that another process may already
// use is ever removed: a failure removes only that private file and the
// folders this opening created, and a folder only while it is empty. A
// creation also removes what dead creators left.
class CreationUndo {
public:
    explicit CreationUndo(std::string database);
    ~CreationUndo();
    CreationUndo(const CreationUndo&) = delete;
    CreationUndo& operator=(const CreationUndo&) = delete;

    // Creates the folder owner-only, whatever the umask; one that another
    // process created meanwhile is left to it. Returns the folder, opened
    // without following a link at its name.
    FileTrust::Descriptor createFolder(const std::string& folder);

    // Creates the database in the store's folder, open as `folder` and
    // already checked: an owner-only (0600) private file, which
    // `writeSchema` makes a store of, moved into place. Returns false when
    // another process's store took the place first; its store is then the
    // one to open.
    bool createDatabase(int folder,
                        const std::function<void(const std::string& file)>& writeSchema);

    // The store is open: the folders made on the way stay.
    void openSucceeded() { succeeded_ = true; }

    // The store was refused as not ours, newer, damaged or unsafe: SQLite
    // may have made shared memory beside it, which goes again when there
    // was none before. Never for a store of ours that merely failed to open
    // (busy, a full disk): others may be using that shared memory.
    void storeRefused() { refused_ = true; }

    // Whether the store's shared memory was there when the checks looked,
    // before SQLite could make it; until this is said, it is taken to be.
    void noteSharedMemory(bool existed) { sharedMemoryExisted_ = existed; }

private:
    std::string database_;
    bool sharedMemoryExisted_ = true;
    bool refused_ = false;
    std::vector<std::string> createdFolders_;
    bool succeeded_ = false;
};

}  // namespace Kestrin::App::Sqlite
