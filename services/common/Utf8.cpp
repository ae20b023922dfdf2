// The strict UTF-8 check, one character at a time.
#include <cstdint>

#include <kestrin/services/Utf8.h>

namespace Kestrin::App {

// Takes the length and the first bits of each character from its lead byte, adds six bits per
// continuation byte, then checks the resulting code. Empty text passes.
bool IsUtf8(const std::string& text, bool allowNul) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            if (c == 0 && !allowNul) return false;
            ++p;
            continue;
        }
        int length;
        std::uint32_t code;
        // 0xC0 and 0xC1 could only encode codes below 0x80, so excluding them here leaves no
        // overlong check for length 2 below.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        if (end - p < length) return false;
        for (int i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            code = code << 6 | (p[i] & 0x3F);
        }
        // Refuses overlong forms, surrogates and codes past 0x10FFFF: E0 80 80 decodes to 0, and
        // ED A0 80 to 0xD800.
        if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
            (length == 4 && (code < 0x10000 || code > 0x10FFFF))) {
            return false;
        }
        p += length;
    }
    return true;
}

}  // namespace Kestrin::App
