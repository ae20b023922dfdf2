// The fork gate: a count of the threads inside this library's SQLite and
// glog calls, which a fork waits to see fall to none but its own.
#include <condition_variable>
#include <mutex>

#include <kestrin/services/ForkGate.h>

namespace Kestrin::App {
namespace {

// Never destroyed: a thread may still pass the gate while the process
// exits.
struct Gate {
    std::mutex mutex;
    std::condition_variable left;
    int inside = 0;
};
Gate& gate() {
    static Gate* const gate = new Gate;
    return *gate;
}

thread_local int tDepth = 0;
bool gForkedFromInside = false;

}  // namespace

InsideForkGate::InsideForkGate() {
    if (tDepth++ > 0) return;
    Gate& g = gate();
    const std::lock_guard<std::mutex> lock(g.mutex);
    ++g.inside;
}

InsideForkGate::~InsideForkGate() {
    if (--tDepth > 0) return;
    Gate& g = gate();
    const std::lock_guard<std::mutex> lock(g.mutex);
    // Notified under the mutex: a fork that holds it then finds no thread
    // inside the condition variable's code.
    if (--g.inside == 0) g.left.notify_all();
}

void closeForkGate() {
    Gate& g = gate();
    std::unique_lock<std::mutex> lock(g.mutex);
    const int own = tDepth > 0 ? 1 : 0;
    g.left.wait(lock, [&] { return g.inside == own; });
    gForkedFromInside = own > 0;
    // Held across the fork: a thread that comes to the gate waits for it.
    lock.release();
}

void openForkGateInParent() { gate().mutex.unlock(); }

void openForkGateInChild() {
    Gate& g = gate();
    // The other threads are gone, and none of them was inside.
    g.inside = tDepth > 0 ? 1 : 0;
    g.mutex.unlock();
}

bool forkedFromInsideForkGate() { return gForkedFromInside; }

}  // namespace Kestrin::App
