#pragma once

// The registry's value types and a value as the registry holds it, named
// without the system's headers so that the record builds everywhere.

#include <cstdint>
#include <string>

namespace Kestrin::App::Registry {

// The registry's value types by their numbers, which are part of its format
// and so the same wherever this is built; the Windows code checks them
// against the system's own.
constexpr std::uint32_t kRegNone = 0;
constexpr std::uint32_t kRegSz = 1;
constexpr std::uint32_t kRegExpandSz = 2;
constexpr std::uint32_t kRegBinary = 3;
constexpr std::uint32_t kRegDword = 4;
constexpr std::uint32_t kRegDwordBigEndian = 5;
constexpr std::uint32_t kRegLink = 6;
constexpr std::uint32_t kRegMultiSz = 7;
constexpr std::uint32_t kRegQword = 11;

// A value as the registry holds it: its type and its bytes (little-endian
// UTF-16 for the text types).
struct RawValue {
    std::uint32_t type = kRegNone;
    std::string bytes;
};

inline bool operator==(const RawValue& a, const RawValue& b) {
    return a.type == b.type && a.bytes == b.bytes;
}

// "REG_SZ" and so on, or nullptr for a type that has no name here.
const char* registryTypeName(std::uint32_t type);

}  // namespace Kestrin::App::Registry
