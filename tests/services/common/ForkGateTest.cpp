// The fork gate's wait, played without a fork: the fork handlers' close
// waits for a thread inside to leave, and goes ahead once the longest bound
// of those inside has passed, so that no stretch inside holds a fork for
// longer than its busy timeout. And what a child learns of a fork that went
// ahead so: its inherited connections are suspect only when a thread was
// inside SQLite.
#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <kestrin/services/ForkGate.h>

namespace Kestrin::App {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct GateCase {
    const char* what;
    std::chrono::milliseconds bound;
    // How long the other thread stays inside once the close has begun.
    std::chrono::milliseconds stays;
    // What the close waits, at least and at most.
    std::chrono::milliseconds least;
    std::chrono::milliseconds most;
};

std::ostream& operator<<(std::ostream& out, const GateCase& c) { return out << c.what; }

class ForkGateWait : public testing::TestWithParam<GateCase> {};

TEST_P(ForkGateWait, EndsWhenTheOtherThreadLeavesOrItsBoundHasPassed) {
    const GateCase& c = GetParam();
    std::atomic<bool> inside{false};
    std::atomic<bool> leave{false};
    std::thread other([&] {
        const InsideForkGate gate(c.bound);
        inside = true;
        while (!leave) std::this_thread::sleep_for(1ms);
    });
    while (!inside) std::this_thread::sleep_for(1ms);
    std::thread leaver([&] {
        const auto until = Clock::now() + c.stays;
        while (!leave && Clock::now() < until) std::this_thread::sleep_for(1ms);
        leave = true;
    });

    const auto began = Clock::now();
    closeForkGate();
    const auto waited = Clock::now() - began;
    openForkGateInParent();
    leave = true;
    leaver.join();
    other.join();
    EXPECT_GE(waited, c.least) << c.what;
    EXPECT_LT(waited, c.most) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ForkGateWait,
    testing::Values(GateCase{"leaves before its bound", 10s, 100ms, 90ms, 5s},
                    GateCase{"stays past its bound", 200ms, 10s, 190ms, 5s},
                    GateCase{"stays, with no time to wait", 0ms, 10s, 0ms, 5s}),
    [](const testing::TestParamInfo<GateCase>& info) { return std::to_string(info.index); });

#if !defined(_WIN32)
// Which stretches the other thread is in when the fork goes ahead past the
// bound, and whether the child must then take its inherited connections for
// mid-call.
struct PastBoundCase {
    const char* what;
    bool decision;
    bool sqlite;
    bool suspect;
};

std::ostream& operator<<(std::ostream& out, const PastBoundCase& c) { return out << c.what; }

class ForkPastBound : public testing::TestWithParam<PastBoundCase> {};

TEST_P(ForkPastBound, MarksTheChildOnlyForAThreadInsideSqlite) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator is not safe across fork()";
#endif
    const PastBoundCase& c = GetParam();
    std::atomic<bool> inside{false};
    std::atomic<bool> leave{false};
    std::thread other([&] {
        std::optional<InsideForkGate> decision;
        std::optional<InsideForkGate> calls;
        if (c.decision) decision.emplace(50ms, ForkGateStretch::Decision);
        if (c.sqlite) calls.emplace(50ms);
        inside = true;
        while (!leave) std::this_thread::sleep_for(1ms);
    });
    while (!inside) std::this_thread::sleep_for(1ms);

    closeForkGate();
    const pid_t child = ::fork();
    if (child == 0) {
        openForkGateInChild();
        ::_exit(forkedFromInsideForkGate() ? 1 : 0);
    }
    openForkGateInParent();
    leave = true;
    other.join();
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.suspect ? 1 : 0) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ForkPastBound,
    testing::Values(PastBoundCase{"a decision", true, false, false},
                    PastBoundCase{"SQLite calls", false, true, true},
                    PastBoundCase{"SQLite calls inside a decision", true, true, true}),
    [](const testing::TestParamInfo<PastBoundCase>& info) { return std::to_string(info.index); });

#endif

}  // namespace
}  // namespace Kestrin::App
