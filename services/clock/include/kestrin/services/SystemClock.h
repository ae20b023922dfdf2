#pragma once

// The system's wall clock as the module's ISystemClock, header-only, for the
// project's own starts and for hosts.

#include <cstdint>
#include <ctime>
#include <type_traits>

// timespec, which not every C++ library declares in std.
#include <time.h>

#if defined(_WIN32)
#if !defined(NOMINMAX)
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <system_error>
#endif

#include <kestrin/host/ISystemClock.h>

namespace Kestrin::Time {

// The clock is read in the system's own form and widened to a TimePoint,
// never through a count of nanoseconds in 64 bits, which wraps in 2262 (to
// 1677). Both readings fit a TimePoint whole, so no reading is refused or
// clamped: its 64-bit seconds hold every second of a time_t of up to 64
// bits, and a FILETIME ends in the year 30828. A time_t wider than that
// would not compile.
static_assert(std::is_signed_v<std::time_t> && sizeof(std::time_t) <= sizeof(std::int64_t),
              "a TimePoint holds every time_t");

// The instant that a reading of the POSIX real-time clock tells: whole
// seconds since 1970 rounded down, and the nanoseconds into the second.
constexpr TimePoint TimePointFromTimespec(const timespec& reading) {
    return TimePoint{static_cast<std::int64_t>(reading.tv_sec),
                     static_cast<std::int32_t>(reading.tv_nsec)};
}

// The instant that a Windows FILETIME tells, given as its 100 ns ticks
// since 1601-01-01 00:00:00 UTC.
constexpr TimePoint TimePointFromFileTime(std::uint64_t ticks) {
    constexpr std::uint64_t kTicksPerSecond = 10'000'000;
    constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;
    // The whole seconds since 1601 are at most 2^64 / 10^7, far inside 63
    // bits, and moving them to 1970 keeps them rounded down.
    return TimePoint{static_cast<std::int64_t>(ticks / kTicksPerSecond) - kSecondsFrom1601To1970,
                     static_cast<std::int32_t>(ticks % kTicksPerSecond * 100)};
}

// The system's wall clock. Reading it fails only where the system refuses
// the call, which a std::system_error tells the host.
class SystemClock final : public ISystemClock {
public:
    TimePoint now() const override {
#if defined(_WIN32)
        FILETIME reading;
        GetSystemTimePreciseAsFileTime(&reading);
        return TimePointFromFileTime((std::uint64_t{reading.dwHighDateTime} << 32) |
                                     reading.dwLowDateTime);
#else
        timespec reading{};
        if (clock_gettime(CLOCK_REALTIME, &reading) != 0) {
            throw std::system_error(errno, std::generic_category(),
                                    "cannot read the system's clock");
        }
        return TimePointFromTimespec(reading);
#endif
    }
    std::int64_t toTimeT(const TimePoint& instant) const override { return instant.seconds; }
    TimePoint fromTimeT(std::int64_t secondsSinceEpoch) const override {
        return TimePoint{secondsSinceEpoch, 0};
    }
};

}  // namespace Kestrin::Time
