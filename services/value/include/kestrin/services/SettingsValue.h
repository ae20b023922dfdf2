#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace Kestrin::App {

// A stored value, as the stores that list their contents give it: each key
// holds one value of one kind.
using SettingsValue = std::variant<std::string, std::int32_t, std::int64_t, bool>;

}  // namespace Kestrin::App
