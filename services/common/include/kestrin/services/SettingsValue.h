#pragma once

// The value that a typed store loads and saves: one of the four kinds that
// every store holds.

#include <cstdint>
#include <string>
#include <variant>

namespace Kestrin::App {

// A stored value, as a typed store loads and saves it: each key holds one
// value of one kind. The order of the alternatives is no part of any file
// format: a store that records a value's kind writes a kind code of its own.
using SettingsValue = std::variant<std::string, std::int32_t, std::int64_t, bool>;

}  // namespace Kestrin::App
