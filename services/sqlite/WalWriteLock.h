#pragma once

// The write-ahead log's write lock taken by hand in a child of fork(), so
// that closing an inherited connection cannot clear another writer's frames.

#include <chrono>
#include <string>

#include <kestrin/filetrust/Descriptor.h>

namespace Kestrin::App::Sqlite {

// The write lock of a database's write-ahead log, taken by hand in a child
// of fork() while it closes a connection that it inherited in the middle of
// a transaction.
//
// Closing such a connection rolls its transaction back in the child's
// memory. Our connections never write a transaction's pages to the write-ahead log
// before it commits (cache_spill is off), but the rollback still reads the
// write-ahead log's index header from the shared memory, and when another writer has
// committed since the fork, it clears the index entries past the last commit
// there, which are the frames of whichever writer is at work. Holding the
// write-ahead log's write lock meanwhile means no writer is: those entries are then
// nobody's. The lock is the byte that SQLite's file format gives it in the
// shared-memory file (offset 120). The byte at 128 is held shared before it,
// as every connection holds it, so that no process that opens the store
// meanwhile empties the shared memory under the child's mapping; and the
// index must be whole, header and regions, before the write lock is taken.
// SQLite's own unlock at the end of the rollback releases the write lock,
// and closing our descriptor releases the rest, since a child holds no lock
// of its parent's.
class WalWriteLock {
public:
    // Waits up to `timeout` for the lock on the shared memory of the
    // database `path`. Throws StoreError (Busy) when a writer keeps it
    // longer. With no shared-memory file there is no writer, and nothing to
    // lock.
    WalWriteLock(const std::string& path, std::chrono::milliseconds timeout);
    ~WalWriteLock();
    WalWriteLock(const WalWriteLock&) = delete;
    WalWriteLock& operator=(const WalWriteLock&) = delete;

private:
    FileTrust::Descriptor descriptor_;
};

}  // namespace Kestrin::App::Sqlite
