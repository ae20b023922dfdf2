// The busy handler of every store connection: waits out another process's
// locks up to the busy timeout and keeps the time actually waited.
#include "BusyWait.h"

#include <algorithm>
#include <thread>

#include <sqlite3.h>

namespace Kestrin::App::Sqlite {
namespace {

using std::chrono::milliseconds;

// Short sleeps first, as a lock is usually held for a moment, then longer
// ones, so that a long wait costs little.
milliseconds pauseAfter(int attempt) {
    static constexpr int kPauses[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50};
    constexpr int kCount = static_cast<int>(sizeof kPauses / sizeof kPauses[0]);
    return milliseconds(attempt < kCount ? kPauses[attempt] : 100);
}

}  // namespace

void BusyWait::install(sqlite3* connection) { sqlite3_busy_handler(connection, &onBusy, this); }

// SQLite asks again after each pause, counting from 0 for each lock it
// waits for, each lock with a timeout of its own; 0 from here gives up and
// the operation fails busy.
int BusyWait::onBusy(void* self, int attempt) {
    auto& wait = *static_cast<BusyWait*>(self);
    const auto now = std::chrono::steady_clock::now();
    if (attempt == 0) {
        wait.began_ = now;
        wait.earlier_ = wait.waited_;
    }
    const auto waited = std::chrono::duration_cast<milliseconds>(now - wait.began_);
    wait.waited_ = wait.earlier_ + waited;
    if (waited >= wait.timeout_) return 0;
    std::this_thread::sleep_for(std::min(pauseAfter(attempt), wait.timeout_ - waited));
    return 1;
}

}  // namespace Kestrin::App::Sqlite
