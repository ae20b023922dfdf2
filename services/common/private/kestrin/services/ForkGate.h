#pragma once

// The gate that keeps fork() out of this library's calls into SQLite and
// out of a start's decision.
//
// A child of fork() gets one thread and a copy of the parent's memory. A
// connection that another thread was using inside SQLite at that moment
// would reach the child half-changed, with SQLite's mutexes held by a thread
// that the child does not have. Every stretch of this library's code that
// calls SQLite on a connection (an opening, a closing, each call sequence
// under the connection's lock) is therefore inside the gate, and so is a
// start's decision, whose conversions of the time take the C runtime's
// time-zone lock and whose log record takes glog's: a fork waits until no
// other thread is inside. A thread waiting for another thread's turn waits
// outside it; but SQLite waits for another process's lock inside its calls,
// so a fork may wait up to that connection's busy timeout, and never longer:
// each stretch names its bound, and past the longest one the fork goes ahead
// (the child then refuses what it inherited).
//
// No host code is ever inside the gate, except the host's own glog sinks
// that glog calls with the decision's record, which the decision's bound
// holds a fork for no longer than kDecisionForkBound. The log callbacks get
// a call's records only as the call returns, outside the gate and the
// transaction, and `deliver` runs after the decision; a fork waits for
// neither (a Python callback waits for the interpreter's lock, which
// os.fork() holds). The SQLite store registers the fork handlers (POSIX);
// elsewhere the gate only counts.

#include <chrono>

namespace Kestrin::App {

// The bound of a start's decision inside the gate: it waits for nothing but
// glog's destinations, which it reaches within far less.
inline constexpr std::chrono::milliseconds kDecisionForkBound{1000};

// What a stretch inside the gate does: calls SQLite on a connection, which
// a child must not inherit mid-call, or only what a start's decision does
// between such calls (converting times, writing the log record).
enum class ForkGateStretch { SqliteCalls, Decision };

// Inside the gate from construction to destruction, on one thread; a thread
// already inside goes on in at once, so that the stretches may nest. `bound`
// is the longest that the stretch may wait (for another process: its
// connection's busy timeout), and so the longest that a fork waits for it.
class InsideForkGate {
public:
    explicit InsideForkGate(std::chrono::milliseconds bound,
                            ForkGateStretch stretch = ForkGateStretch::SqliteCalls);
    ~InsideForkGate();
    InsideForkGate(const InsideForkGate&) = delete;
    InsideForkGate& operator=(const InsideForkGate&) = delete;

private:
    bool sqlite_;
    bool outermost_;
    bool firstSqlite_;
};

// The fork handlers' part, in the order that the SQLite store's handlers
// call them: waits until no other thread is inside, or the longest bound of
// those inside has passed, and keeps new ones out...
void closeForkGate();
// ...until the fork is made, in the parent...
void openForkGateInParent();
// ...and in the child, whose one thread may itself be inside.
void openForkGateInChild();

// True in a child whose thread forked from inside the gate, or whose fork
// went ahead past the bound while a thread was inside SQLite: a connection
// of this process may then have been mid-call.
bool forkedFromInsideForkGate();

}  // namespace Kestrin::App
