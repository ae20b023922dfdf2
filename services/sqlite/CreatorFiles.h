#pragma once

// The private files beside a store in which new stores are made: their
// names, the lock of a live creator, and which leftovers may be removed.

#include <cstddef>
#include <string>

#include <kestrin/filetrust/Descriptor.h>

#include "FileSafety.h"

namespace Kestrin::App::Sqlite {

// The private files in which new stores are made, beside the store they are
// made for: "NAME.creating-" and a random part. Every rule about them lives
// here: how one is named, the lock that says its creator lives, and which
// ones a later creation may remove.
//
// A creator holds a lock on its file that the system drops when the creator
// dies, however it dies (a lock of its open file description, or flock());
// a file nobody holds locked is a dead creator's leftover. Neither the name
// nor the lock depends on the process's ID, which another process, in
// another PID namespace, may share.

// One creation's private file, created owner-only and locked. Its folder's
// descriptor must outlive it.
class CreatorFile {
public:
    // Creates the file in `folder` (a descriptor of `folderPath`) for the
    // store named `storeName` there. Throws StoreError (InputOutput), naming
    // `database`, when no file can be made.
    CreatorFile(int folder, const std::string& folderPath, const std::string& storeName,
                const std::string& database);
    // Removes the file and the journal, write-ahead log and shared memory that SQLite
    // made beside it, unless it was placed.
    ~CreatorFile();
    CreatorFile(const CreatorFile&) = delete;
    CreatorFile& operator=(const CreatorFile&) = delete;

    // The full name, by which SQLite writes the schema into it.
    const std::string& path() const { return path_; }

    // Makes what was written into the file lasting, through the descriptor
    // that made it: the file that SQLite wrote by name is that one, as its
    // folder lets no one else change its names. Throws StoreError
    // (InputOutput) when the disk does not confirm it.
    void makeLasting() const;

    enum class Placement {
        Placed,  // the store's name now names the file
        Taken,   // another process's store took the name first
        Lost,    // a cleaner removed the file after it was unlocked: try again
    };
    // Unlocks the file and gives it the store's name, unless a store has it.
    //
    // The lock goes first: closing a descriptor drops every classic lock
    // that the process holds on the file, and once the file is the store,
    // another thread's connection may already hold SQLite's locks on it.
    // Throws StoreError (InputOutput) when the file system refuses.
    Placement place();

private:
    void forget();

    int folder_;
    std::string name_;
    std::string path_;
    std::string storeName_;
    std::string database_;
    FileTrust::Descriptor descriptor_;
    FileTrust::FileIdentity identity_;
    bool registered_ = false;
};

// The length of the name of a private file in which `storeName` is made,
// the longest name that a store's creation gives a file before SQLite adds
// its suffixes.
std::size_t creatorNameSize(const std::string& storeName);

// Takes the lock that a live creator holds on the file of `descriptor`,
// without waiting; false when another holds it, or it cannot be had.
bool lockAsCreator(int descriptor);

// Removes from `folder` the private files of `storeName`'s dead creators,
// with what SQLite made beside them, and nothing else: not one that a live
// creator holds locked, not one that this process is making, and not one
// that is also linked elsewhere, which may be a store that this process
// holds open. Best effort: what cannot be checked stays.
void removeDeadCreators(int folder, const std::string& storeName);

}  // namespace Kestrin::App::Sqlite
