#pragma once

// An instant in UTC as text, in the one form that installations and launch
// facts record, for the start's own clock and for tests of the form.

#include <string>

#include <kestrin/LaunchStart.h>
#include <kestrin/host/ISystemClock.h>

namespace Kestrin::App {

// `instant` in the form of UtcTimestamp() (LaunchStart.h), its nanoseconds
// cut to microseconds.
std::string UtcTimestamp(const Time::TimePoint& instant);

}  // namespace Kestrin::App
