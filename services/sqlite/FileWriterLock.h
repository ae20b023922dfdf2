#pragma once

// This process's writer lock on a database file: one writer of a file per
// process at a time, taken before SQLite's own lock, with a nested start
// refused at once.

#include <chrono>
#include <string>

#include <kestrin/filetrust/FileIdentity.h>

namespace Kestrin::App::Sqlite {

struct FileWriterLocks;

// A thread's hold on the writer lock of one database file, among every
// connection of this process to it. SQLite's own lock would make a second
// writer of the process wait inside its calls, where a fork waits for it,
// and would make a thread that asks again for a file it already writes (a
// start nested in another's callback, a second transaction of one thread
// through another store) wait out its busy timeout for itself. Here another
// thread's hold is waited for outside SQLite, and the calling thread's own
// is refused at once.
class FileWriterLock {
public:
    // Waits up to `timeout` for the file's writer lock. Throws StoreError,
    // naming `path`: NestedStart when the calling thread holds it already,
    // Busy when another thread keeps it for longer than `timeout`.
    FileWriterLock(const FileTrust::FileIdentity& file, const std::string& path,
                   std::chrono::milliseconds timeout);
    // Releases the lock, from whichever thread.
    ~FileWriterLock();
    FileWriterLock(const FileWriterLock&) = delete;
    FileWriterLock& operator=(const FileWriterLock&) = delete;

private:
    FileWriterLocks* locks_;
    FileTrust::FileIdentity file_;
};

// Throws StoreError (NestedStart) for a transaction that the calling thread
// asks for while it has one open on the store `path`.
[[noreturn]] void refuseNestedStart(const std::string& path);

// The fork handlers' part: the table of writer locks is held across the
// fork; a child, whose other threads are gone, starts with no writer lock
// held, and those that its copy of the parent's stores hold release nothing.
void holdFileWriterLocksForFork();
void releaseFileWriterLocksInParent();
void resetFileWriterLocksInChild();

}  // namespace Kestrin::App::Sqlite
