#pragma once

// The system's wall clock as the module's ISystemClock, header-only, for the
// project's own starts and for hosts.

#include <chrono>
#include <cstdint>

#include <kestrin/host/ISystemClock.h>

namespace Kestrin::Time {

// The system's wall clock (std::chrono::system_clock).
class SystemClock final : public ISystemClock {
public:
    TimePoint now() const override {
        const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
        const auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
        return TimePoint{
            seconds.count(),
            static_cast<std::int32_t>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - seconds)
                    .count())};
    }
    std::int64_t toTimeT(const TimePoint& instant) const override { return instant.seconds; }
    TimePoint fromTimeT(std::int64_t secondsSinceEpoch) const override {
        return TimePoint{secondsSinceEpoch, 0};
    }
};

}  // namespace Kestrin::Time
