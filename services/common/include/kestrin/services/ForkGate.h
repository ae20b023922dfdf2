#pragma once

// The gate that keeps fork() out of this library's calls into SQLite and
// glog.
//
// A child of fork() gets one thread and a copy of the parent's memory. A
// connection that another thread was using inside SQLite at that moment
// would reach the child half-changed, with SQLite's mutexes held by a thread
// that the child does not have; a thread that was writing a log record
// leaves glog's lock held in the child for good. Every stretch of this
// library's code that calls SQLite on a connection (an opening, a closing,
// each call sequence under the connection's lock) or writes a start's log
// record is therefore inside the gate, and a fork waits until no other
// thread is inside. A thread waiting for another thread's turn waits outside
// it; but SQLite waits for another process's lock inside its calls, so a
// fork may wait up to that connection's busy timeout. The SQLite store
// registers the fork handlers (POSIX); elsewhere the gate only counts.

namespace Kestrin::App {

// Inside the gate from construction to destruction, on one thread; a thread
// already inside goes on in at once, so that the stretches may nest.
class InsideForkGate {
public:
    InsideForkGate();
    ~InsideForkGate();
    InsideForkGate(const InsideForkGate&) = delete;
    InsideForkGate& operator=(const InsideForkGate&) = delete;
};

// The fork handlers' part, in the order that the SQLite store's handlers
// call them: waits until no other thread is inside and keeps new ones out...
void closeForkGate();
// ...until the fork is made, in the parent...
void openForkGateInParent();
// ...and in the child, whose one thread may itself be inside.
void openForkGateInChild();

// True in a child whose thread forked from inside the gate: a connection of
// this process may then have been mid-call.
bool forkedFromInsideForkGate();

}  // namespace Kestrin::App
