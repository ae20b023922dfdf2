#pragma once

// The project's one strict UTF-8 check, which names and texts pass alike on
// every platform.

#include <string>

namespace Kestrin::App {

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF, so
// that a text that passes comes back from UTF-16 byte for byte. NUL bytes
// pass only when `allowNul`.
bool IsUtf8(const std::string& text, bool allowNul);

}  // namespace Kestrin::App
