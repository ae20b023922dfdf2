#pragma once

// The clock that a host gives the module, whose local date and time a first
// start records.

#include <cstdint>

namespace Kestrin::Time {

// An instant, as seconds and nanoseconds since 1970-01-01 00:00:00 UTC.
// `seconds` is rounded towards negative infinity; `nanoseconds` lies in
// [0, 999'999'999].
struct TimePoint {
    std::int64_t seconds = 0;
    std::int32_t nanoseconds = 0;
};

// The common base of the host's clocks.
class IClock {
public:
    virtual ~IClock() = default;

    // The current instant.
    virtual TimePoint now() const = 0;

protected:
    IClock() = default;
    IClock(const IClock&) = default;
    IClock& operator=(const IClock&) = default;
};

// The wall clock of the system.
class ISystemClock : public virtual IClock {
public:
    // Whole seconds since 1970-01-01 00:00:00 UTC of `instant`, over the full
    // signed 64-bit range (not limited to the platform's time_t).
    virtual std::int64_t toTimeT(const TimePoint& instant) const = 0;

    // The instant that begins second `secondsSinceEpoch`.
    virtual TimePoint fromTimeT(std::int64_t secondsSinceEpoch) const = 0;
};

}  // namespace Kestrin::Time
