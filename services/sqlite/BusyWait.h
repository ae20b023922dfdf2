#pragma once

// The one busy handler of every store connection, and the time it waited,
// so that every opening waits alike and a busy message is true.

#include <algorithm>
#include <chrono>

#include <kestrin/services/OpenOptions.h>

struct sqlite3;

namespace Kestrin::App::Sqlite {

// How a connection waits for another's locks: the one busy handler of every
// connection of the stores, so that every opening, the creation's included,
// waits the same way.
//
// It waits up to the busy timeout, however long (SQLite's own timeout takes
// an int, and a longer wait would turn waiting off), and keeps how long the
// failing operation actually waited, so that a busy message says what
// happened rather than what was configured.
class BusyWait {
public:
    explicit BusyWait(std::chrono::milliseconds timeout) : timeout_(boundedBusyTimeout(timeout)) {}
    BusyWait(const BusyWait&) = delete;
    BusyWait& operator=(const BusyWait&) = delete;

    // Makes this the busy handler of `connection`; it must outlive it.
    void install(sqlite3* connection);

    std::chrono::milliseconds timeout() const { return timeout_; }

    // An operation begins: an earlier one's wait is not its own.
    void forget() { waited_ = earlier_ = std::chrono::milliseconds(0); }
    // The operation also waited `waited` in all by other means.
    void waitedAtLeast(std::chrono::milliseconds waited) { waited_ = std::max(waited_, waited); }
    // How long the last operation waited, for all its locks together; 0
    // when SQLite gave up without asking to wait.
    std::chrono::milliseconds waited() const { return waited_; }

private:
    static int onBusy(void* self, int attempt);

    std::chrono::milliseconds timeout_;
    std::chrono::steady_clock::time_point began_{};
    // The operation's waits for the locks it took before the present one.
    std::chrono::milliseconds earlier_{0};
    std::chrono::milliseconds waited_{0};
};

}  // namespace Kestrin::App::Sqlite
