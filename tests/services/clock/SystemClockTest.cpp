// The system's wall clock as the module reads it: it tells the system's
// time to the nanosecond's field, moves forward, and converts to and from
// whole seconds over the full 64-bit range.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include <kestrin/services/SystemClock.h>

namespace Kestrin::Time {
namespace {

std::chrono::nanoseconds sinceEpoch(const TimePoint& instant) {
    return std::chrono::seconds(instant.seconds) + std::chrono::nanoseconds(instant.nanoseconds);
}

TEST(SystemClock, TellsTheSystemsTime) {
    const SystemClock clock;
    const auto before = std::chrono::system_clock::now().time_since_epoch();
    const std::time_t wholeBefore = std::time(nullptr);
    const TimePoint now = clock.now();
    const std::time_t wholeAfter = std::time(nullptr);
    const auto after = std::chrono::system_clock::now().time_since_epoch();

    EXPECT_GE(now.nanoseconds, 0);
    EXPECT_LE(now.nanoseconds, 999999999);
    EXPECT_GE(sinceEpoch(now), before);
    EXPECT_LE(sinceEpoch(now), after);
    // The C library's seconds agree, so both count from the same epoch.
    // time() may read a coarser clock that lags the precise one by up to a
    // tick, so just after a second begins it may still give the last one.
    EXPECT_GE(now.seconds, static_cast<std::int64_t>(wholeBefore));
    EXPECT_LE(now.seconds, static_cast<std::int64_t>(wholeAfter) + 1);
}

TEST(SystemClock, MovesForward) {
    const SystemClock clock;
    TimePoint previous = clock.now();
    for (int i = 0; i < 1000; ++i) {
        const TimePoint next = clock.now();
        ASSERT_GE(sinceEpoch(next), sinceEpoch(previous));
        previous = next;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(sinceEpoch(clock.now()) - sinceEpoch(previous), std::chrono::milliseconds(15));
}

// Whole seconds, every one of the 64-bit range, whatever the platform's
// time_t: a second's fraction is dropped, and a second begins at 0 ns.
class SystemClockSeconds : public testing::TestWithParam<std::int64_t> {};

TEST_P(SystemClockSeconds, ConvertBothWays) {
    const SystemClock clock;
    const std::int64_t seconds = GetParam();
    const TimePoint begun = clock.fromTimeT(seconds);
    EXPECT_EQ(begun.seconds, seconds);
    EXPECT_EQ(begun.nanoseconds, 0);
    EXPECT_EQ(clock.toTimeT(begun), seconds);
    EXPECT_EQ(clock.toTimeT(TimePoint{seconds, 999999999}), seconds);
}

INSTANTIATE_TEST_SUITE_P(SystemClock, SystemClockSeconds,
                         testing::Values(std::int64_t{0}, std::int64_t{-1},
                                         std::int64_t{1798761600},
                                         std::int64_t{2147483648},  // past a 32-bit time_t
                                         std::numeric_limits<std::int64_t>::min(),
                                         std::numeric_limits<std::int64_t>::max()));

}  // namespace
}  // namespace Kestrin::Time
