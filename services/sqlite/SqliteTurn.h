#pragma once

// The turns a transaction takes before SQLite's own lock: one writer of a
// file per process at a time, and a nested start refused at once.

#include <chrono>
#include <string>
#include <thread>

#include "FileSafety.h"

namespace Kestrin::App::Sqlite {

struct WriteTurns;

// A thread's turn at writing one database file, among every connection of
// this process to it. SQLite's own lock would make a second writer of the
// process wait inside its calls, where a fork waits for it, and would make a
// thread that asks again for a file it already writes (a start nested in
// another's callback, a second transaction of one thread through another
// store) wait out its busy timeout for itself. Here another thread's turn is
// waited for outside SQLite, and the calling thread's own is refused at once.
class WriteTurn {
public:
    // Waits up to `timeout` for the file's turn. Throws StoreError, naming
    // `path`: NestedStart when the calling thread holds it already, Busy when
    // another thread keeps it for longer than `timeout`.
    WriteTurn(const FileIdentity& file, const std::string& path, std::chrono::milliseconds timeout);
    // Gives the turn back, from whichever thread.
    ~WriteTurn();
    WriteTurn(const WriteTurn&) = delete;
    WriteTurn& operator=(const WriteTurn&) = delete;

private:
    WriteTurns* turns_;
    FileIdentity file_;
};

// Throws StoreError (NestedStart) for a transaction that the calling thread
// asks for while it has one open on the store `path`.
[[noreturn]] void refuseNestedStart(const std::string& path);

// The fork handlers' part: the turns' lock is held across the fork; a child,
// whose other threads are gone, starts with no turn held, and the turns
// that its copy of the parent's stores hold give back nothing.
void holdWriteTurnsForFork();
void releaseWriteTurnsInParent();
void resetWriteTurnsInChild();

}  // namespace Kestrin::App::Sqlite
