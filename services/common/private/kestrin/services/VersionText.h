#pragma once

// The version text that a host passes for its running build ("1.4.2"), read
// by one rule for launch-host, the C interface and the bindings alike.

#include <optional>
#include <string>

#include <kestrin/host/Version.h>

namespace Kestrin::App {

// The rule in the words that every message refusing a text uses.
inline constexpr const char* kVersionTextRule =
    "one to four numbers separated by dots or hyphens, like 1.4.2";

// The version that `text` writes, or none for a text that is not one to
// four components of decimal digits, each fitting a component, separated by
// dots or hyphens. The version library itself reads any text, and would take
// "garbage" for 0, which the next real version then takes for an update.
std::optional<Core::Version> ParseVersionText(const std::string& text);

}  // namespace Kestrin::App
