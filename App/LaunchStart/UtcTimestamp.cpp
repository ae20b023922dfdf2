#include "UtcTimestamp.h"

#include <ctime>
#include <iomanip>
#include <sstream>

#include <kestrin/services/SystemClock.h>

namespace Kestrin::App {

std::string UtcTimestamp() { return UtcTimestamp(Time::SystemClock().now()); }

std::string UtcTimestamp(const Time::TimePoint& instant) {
    const auto seconds = static_cast<std::time_t>(instant.seconds);
    std::tm calendar{};
#if defined(_WIN32)
    gmtime_s(&calendar, &seconds);
#else
    gmtime_r(&seconds, &calendar);
#endif
    std::ostringstream text;
    text << std::put_time(&calendar, "%Y-%m-%dT%H:%M:%S") << '.' << std::setw(6)
         << std::setfill('0') << instant.nanoseconds / 1000 << 'Z';
    return text.str();
}

}  // namespace Kestrin::App
