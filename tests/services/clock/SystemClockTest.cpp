// The system's wall clock as the module reads it: it tells the system's
// time to the nanosecond's field, past 2262 too, moves forward, widens the
// system's readings exactly, and converts to and from whole seconds over the
// full 64-bit range.
#include <chrono>
#include <cstdint>
#include <cstdlib>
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

// Run by system_clock_past_2262 under faketime, which sets the system's
// clock to 2300-01-01 for this process alone; a count of nanoseconds in 64
// bits has wrapped by then.
TEST(SystemClock, TellsATimePast2262) {
    if (std::getenv("FAKETIME") == nullptr) {
        GTEST_SKIP() << "needs the clock of faketime (the test system_clock_past_2262)";
    }
    constexpr std::int64_t k2300 = 10413792000;  // 2300-01-01 00:00:00 UTC
    const SystemClock clock;
    const auto wholeBefore = static_cast<std::int64_t>(std::time(nullptr));
    const TimePoint now = clock.now();
    const auto wholeAfter = static_cast<std::int64_t>(std::time(nullptr));

    ASSERT_GE(wholeBefore, k2300) << "faketime did not set the clock";
    EXPECT_GE(now.seconds, wholeBefore);
    EXPECT_LE(now.seconds, wholeAfter + 1);
    EXPECT_GE(now.nanoseconds, 0);
    EXPECT_LE(now.nanoseconds, 999999999);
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

// The system's readings, widened whole: rounded-down seconds and the
// nanoseconds into the second, before 1970, past 2262 and at either end.
struct Reading {
    const char* name;
    std::int64_t seconds;
    std::int32_t nanoseconds;
    TimePoint expected;
};

void expectInstant(const TimePoint& told, const TimePoint& expected) {
    EXPECT_EQ(told.seconds, expected.seconds);
    EXPECT_EQ(told.nanoseconds, expected.nanoseconds);
}

TEST(SystemClock, WidensATimespecWhole) {
    const Reading readings[] = {
        {"the epoch", 0, 0, {0, 0}},
        {"just before the epoch", -1, 999999999, {-1, 999999999}},
        {"past 2262", 10413792000, 123456789, {10413792000, 123456789}},
        {"the last second of a 64-bit time_t",
         std::numeric_limits<std::int64_t>::max(),
         999999999,
         {std::numeric_limits<std::int64_t>::max(), 999999999}},
        {"the first second of a 64-bit time_t",
         std::numeric_limits<std::int64_t>::min(),
         0,
         {std::numeric_limits<std::int64_t>::min(), 0}},
    };
    for (const Reading& reading : readings) {
        SCOPED_TRACE(reading.name);
        if (static_cast<std::int64_t>(static_cast<std::time_t>(reading.seconds)) !=
            reading.seconds) {
            continue;  // beyond this platform's time_t
        }
        timespec system{};
        system.tv_sec = static_cast<std::time_t>(reading.seconds);
        system.tv_nsec = reading.nanoseconds;
        expectInstant(TimePointFromTimespec(system), reading.expected);
    }
}

// A FILETIME's 100 ns ticks since 1601, over all of its unsigned 64 bits.
TEST(SystemClock, WidensAFileTimeWhole) {
    constexpr std::uint64_t kEpochTicks = 116444736000000000;  // 1970-01-01
    const struct {
        const char* name;
        std::uint64_t ticks;
        TimePoint expected;
    } readings[] = {
        {"the epoch", kEpochTicks, {0, 0}},
        {"a tick before the epoch", kEpochTicks - 1, {-1, 999999900}},
        {"1601-01-01", 0, {-11644473600, 0}},
        {"past 2262", kEpochTicks + 104137920001234567, {10413792000, 123456700}},
        {"the last tick",
         std::numeric_limits<std::uint64_t>::max(),
         {1844674407370 - 11644473600, 955161500}},
    };
    for (const auto& reading : readings) {
        SCOPED_TRACE(reading.name);
        expectInstant(TimePointFromFileTime(reading.ticks), reading.expected);
    }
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
