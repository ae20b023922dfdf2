// Now in UTC as text, from the system clock, to the microsecond.
#include "UtcTimestamp.h"

#include <cstdint>
#include <iomanip>
#include <sstream>

#include <kestrin/services/SystemClock.h>

namespace Kestrin::App {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// The proleptic Gregorian date of the day `days` after 1970-01-01, by
// arithmetic alone: the C libraries' gmtime stops at 2038 where time_t has
// 32 bits, and before 1970 on Windows.
void civilDate(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
    // Counted in eras of 400 years from 0000-03-01, so that a leap day ends
    // its year.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto ofEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (ofEra - ofEra / 1460 + ofEra / 36524 - ofEra / 146096) / 365;
    const unsigned ofYear = ofEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned fromMarch = (5 * ofYear + 2) / 153;
    day = ofYear - (153 * fromMarch + 2) / 5 + 1;
    month = fromMarch < 10 ? fromMarch + 3 : fromMarch - 9;
    year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

}  // namespace

std::string UtcTimestamp() { return UtcTimestamp(Time::SystemClock().now()); }

std::string UtcTimestamp(const Time::TimePoint& instant) {
    std::int64_t days = instant.seconds / kSecondsPerDay;
    std::int64_t ofDay = instant.seconds % kSecondsPerDay;
    if (ofDay < 0) {
        ofDay += kSecondsPerDay;
        --days;
    }
    std::int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    civilDate(days, year, month, day);
    std::ostringstream text;
    text << std::setfill('0') << std::setw(4) << year << '-' << std::setw(2) << month << '-'
         << std::setw(2) << day << 'T' << std::setw(2) << ofDay / 3600 << ':' << std::setw(2)
         << ofDay / 60 % 60 << ':' << std::setw(2) << ofDay % 60 << '.' << std::setw(6)
         << instant.nanoseconds / 1000 << 'Z';
    return text.str();
}

}  // namespace Kestrin::App
