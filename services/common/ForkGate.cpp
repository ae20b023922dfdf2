// The fork gate: a count of the threads inside this library's SQLite calls
// and start decisions, which a fork waits, up to the longest bound among
// them, to see fall to none but its own.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>

#include <kestrin/services/ForkGate.h>

namespace Kestrin::App {
namespace {

// Never destroyed: a thread may still pass the gate while the process
// exits.
struct Gate {
    std::mutex mutex;
    std::condition_variable left;
    int inside = 0;
    // Of those, the threads inside SQLite calls.
    int inSqlite = 0;
    // The bound of each outermost stretch inside: the fork waits no longer
    // than the longest of them.
    std::multiset<std::chrono::milliseconds> bounds;
};
Gate& gate() {
    static Gate* const gate = new Gate;
    return *gate;
}

thread_local int tDepth = 0;
thread_local int tSqliteDepth = 0;
thread_local std::chrono::milliseconds tBound{0};
bool gForkedFromInside = false;
// What the fork in progress found, for its child.
bool gForkingFromInside = false;

}  // namespace

InsideForkGate::InsideForkGate(std::chrono::milliseconds bound, ForkGateStretch stretch)
    : sqlite_(stretch == ForkGateStretch::SqliteCalls),
      outermost_(tDepth++ == 0),
      firstSqlite_(sqlite_ && tSqliteDepth++ == 0) {
    if (!outermost_ && !firstSqlite_) return;
    Gate& g = gate();
    const std::lock_guard<std::mutex> lock(g.mutex);
    if (firstSqlite_) ++g.inSqlite;
    if (!outermost_) return;
    ++g.inside;
    tBound = std::max(bound, std::chrono::milliseconds(0));
    g.bounds.insert(tBound);
}

InsideForkGate::~InsideForkGate() {
    --tDepth;
    if (sqlite_) --tSqliteDepth;
    if (!outermost_ && !firstSqlite_) return;
    Gate& g = gate();
    const std::lock_guard<std::mutex> lock(g.mutex);
    if (firstSqlite_) --g.inSqlite;
    if (!outermost_) return;
    const auto bound = g.bounds.find(tBound);
    if (bound != g.bounds.end()) g.bounds.erase(bound);
    // Notified under the mutex: a fork that holds it then finds no thread
    // inside the condition variable's code.
    if (--g.inside == 0) g.left.notify_all();
}

void closeForkGate() {
    Gate& g = gate();
    std::unique_lock<std::mutex> lock(g.mutex);
    const int own = tDepth > 0 ? 1 : 0;
    // SQLite waits for another process's lock no longer than the
    // connection's busy timeout, and a decision for nothing but glog's
    // destinations: the longest of the bounds from now on is all that a fork
    // waits. Past it, the fork goes ahead; when a thread is still inside
    // SQLite, the child takes every connection it inherits for one that was
    // mid-call.
    const auto longest = g.bounds.empty() ? std::chrono::milliseconds(0) : *g.bounds.rbegin();
    const bool left = g.left.wait_for(lock, longest, [&] { return g.inside == own; });
    gForkingFromInside = own > 0 || (!left && g.inSqlite > 0);
    // Held across the fork: a thread that comes to the gate waits for it.
    lock.release();
}

void openForkGateInParent() { gate().mutex.unlock(); }

void openForkGateInChild() {
    Gate& g = gate();
    // The other threads are gone; only this one's stretch, if any, is left.
    g.inside = tDepth > 0 ? 1 : 0;
    g.inSqlite = tSqliteDepth > 0 ? 1 : 0;
    g.bounds.clear();
    if (tDepth > 0) g.bounds.insert(tBound);
    // Kept from the parent too: what it inherited mid-call is still so.
    gForkedFromInside = gForkedFromInside || gForkingFromInside;
    g.mutex.unlock();
}

bool forkedFromInsideForkGate() { return gForkedFromInside; }

}  // namespace Kestrin::App
