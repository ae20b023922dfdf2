#pragma once

// The registry keeps names and texts as UTF-16; these convert between it and
// the stores' UTF-8 without the system's help, so that they behave alike
// wherever they run.

#include <cstddef>
#include <string>

namespace Kestrin::App::Registry {

// Only for text that IsUtf8 accepts (NUL bytes included).
std::u16string utf16Of(const std::string& utf8);

// Code units that only other writers leave unpaired (lone surrogates) become
// U+FFFD, as the system's own conversion makes them.
std::string utf8Of(const char16_t* units, std::size_t count);
inline std::string utf8Of(const std::u16string& units) {
    return utf8Of(units.data(), units.size());
}

// A registry text's bytes (little-endian UTF-16) as UTF-8, up to its first
// NUL; an odd last byte is not part of any code unit and is left out.
std::string utf8OfRegistryText(const std::string& bytes);

// `utf8` as the bytes of a terminated registry text.
std::string registryTextOf(const std::string& utf8);

}  // namespace Kestrin::App::Registry
