#pragma once

// A clock that stands still, for tests and demonstrations.

#include <cstdint>

#include <kestrin/host/ISystemClock.h>

namespace Kestrin::Time {

// A system clock that stands still at a chosen instant, for tests and
// demonstrations. Thread-safe: it never changes after construction.
class FixedClock final : public ISystemClock {
public:
    explicit FixedClock(std::int64_t secondsSinceEpoch, std::int32_t nanoseconds = 0)
        : instant_{secondsSinceEpoch, nanoseconds} {}

    TimePoint now() const override { return instant_; }
    std::int64_t toTimeT(const TimePoint& instant) const override { return instant.seconds; }
    TimePoint fromTimeT(std::int64_t secondsSinceEpoch) const override {
        return TimePoint{secondsSinceEpoch, 0};
    }

private:
    TimePoint instant_;
};

}  // namespace Kestrin::Time
