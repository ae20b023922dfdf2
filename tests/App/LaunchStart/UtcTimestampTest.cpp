// The UTC timestamp that an installation records when given no time: its
// calendar at the epoch, across leap days and centuries, past 32-bit time
// and far from now either way, and its microseconds cut rather than rounded.
#include <chrono>
#include <cstdint>
#include <ostream>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include <kestrin/services/SystemClock.h>

#include "App/LaunchStart/UtcTimestamp.h"

namespace Kestrin::App {
namespace {

struct Instant {
    std::int64_t seconds;
    std::int32_t nanoseconds;
    const char* text;
};

void PrintTo(const Instant& instant, std::ostream* out) { *out << instant.text; }

class UtcTimestampOf : public testing::TestWithParam<Instant> {};

TEST_P(UtcTimestampOf, IsTheCalendarsText) {
    const auto& instant = GetParam();
    EXPECT_EQ(UtcTimestamp(Time::TimePoint{instant.seconds, instant.nanoseconds}), instant.text);
}

INSTANTIATE_TEST_SUITE_P(
    UtcTimestamp, UtcTimestampOf,
    testing::Values(Instant{0, 0, "1970-01-01T00:00:00.000000Z"},
                    // Before the epoch, seconds count down and the fraction up.
                    Instant{-1, 500000000, "1969-12-31T23:59:59.500000Z"},
                    Instant{951782400, 0, "2000-02-29T00:00:00.000000Z"},  // a 400th year
                    Instant{1709251199, 0, "2024-02-29T23:59:59.000000Z"},
                    Instant{1709251200, 0, "2024-03-01T00:00:00.000000Z"},
                    Instant{4107542399, 0, "2100-02-28T23:59:59.000000Z"},  // no leap day
                    Instant{4107542400, 0, "2100-03-01T00:00:00.000000Z"},
                    Instant{1798761600, 0, "2027-01-01T00:00:00.000000Z"},
                    Instant{2147483647, 0, "2038-01-19T03:14:07.000000Z"},
                    Instant{2147483648, 0, "2038-01-19T03:14:08.000000Z"},  // past 32 bits
                    Instant{253402300799, 999999999, "9999-12-31T23:59:59.999999Z"},
                    Instant{253402300800, 0, "10000-01-01T00:00:00.000000Z"},
                    Instant{-2203891201, 0, "1900-02-28T23:59:59.000000Z"},  // no leap day
                    Instant{-2203891200, 0, "1900-03-01T00:00:00.000000Z"},
                    Instant{-11670955200, 0, "1600-02-29T12:00:00.000000Z"},
                    Instant{-62135596800, 0, "0001-01-01T00:00:00.000000Z"},
                    // Microseconds, cut: never rounded up into the next second.
                    Instant{1798761600, 999, "2027-01-01T00:00:00.000000Z"},
                    Instant{1798761600, 1000, "2027-01-01T00:00:00.000001Z"},
                    Instant{1798761600, 123456789, "2027-01-01T00:00:00.123456Z"},
                    Instant{1798761659, 999999999, "2027-01-01T00:00:59.999999Z"}));

// Now is the system clock's now, in the same form.
TEST(UtcTimestamp, NowIsTheSystemClocksNow) {
    const Time::SystemClock clock;
    const auto before = clock.now();
    const std::string now = UtcTimestamp();
    const auto after = clock.now();
    // Windows' GoogleTest knows only simple patterns.
    EXPECT_TRUE(
        std::regex_match(now, std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{6}Z")))
        << now;
    // The texts of one form order as their instants do.
    EXPECT_LE(UtcTimestamp(before), now);
    EXPECT_GE(UtcTimestamp(after), now);
}

}  // namespace
}  // namespace Kestrin::App
