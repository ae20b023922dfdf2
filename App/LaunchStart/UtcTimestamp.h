#pragma once

// Now in UTC as text, for an installation that is given no time of its own: the
// product store's and the machine record's installations write one form.

#include <string>

#include <kestrin/host/ISystemClock.h>

namespace Kestrin::App {

// Now, in UTC, as 2026-12-22T14:33:58.123456Z: what an installation records
// when it is given no time of its own.
std::string UtcTimestamp();

// `instant` in the same form, its nanoseconds cut to microseconds.
std::string UtcTimestamp(const Time::TimePoint& instant);

}  // namespace Kestrin::App
