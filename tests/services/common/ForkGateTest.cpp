// The fork gate's wait, played without a fork: the fork handlers' close
// waits for a thread inside to leave, and goes ahead once the longest bound
// of those inside has passed, so that no stretch inside holds a fork for
// longer than its busy timeout.
#include <atomic>
#include <chrono>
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

}  // namespace
}  // namespace Kestrin::App
