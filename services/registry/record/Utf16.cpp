// UTF-8 and the registry's UTF-16, converted alike on every platform.
#include "record/Utf16.h"

#include <cstdint>

namespace Kestrin::App::Registry {
namespace {

// Converts between UTF-8 and UTF-16 by plain arithmetic on code points. Towards UTF-8, both entry
// points hand utf8OfUnits a way to read units, and it joins surrogate pairs before appendUtf8
// writes one to four bytes. Towards UTF-16, utf16Of decodes and splits, and registryTextOf lays
// its units out as bytes with a terminator.
void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool isHighSurrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Reads the code units from any source of them, `unitAt(i)` giving the i-th.
template <typename UnitAt>
std::string utf8OfUnits(std::size_t count, UnitAt unitAt) {
    std::string out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t unit = unitAt(i);
        // The bound is tested before the next unit is read, so a high surrogate at the very end
        // counts as unpaired.
        if (isHighSurrogate(unit) && i + 1 < count && isLowSurrogate(unitAt(i + 1))) {
            // For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (unitAt(i + 1) - 0xDC00));
            ++i;
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            appendUtf8(out, 0xFFFD);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

}  // namespace

std::u16string utf16Of(const std::string& utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = p + utf8.size();
    while (p < end) {
        std::uint32_t code = *p;
        int length = 1;
        if (code >= 0xF0) {
            length = 4;
            code &= 0x07;
        } else if (code >= 0xE0) {
            length = 3;
            code &= 0x0F;
        } else if (code >= 0xC0) {
            length = 2;
            code &= 0x1F;
        }
        // Keeps a sequence cut off by the end of the string from being read past it.
        if (end - p < length) length = static_cast<int>(end - p);
        // Each following byte adds six bits: C3 A9 starts as 3 and becomes 3 << 6 | 0x29 = 0xE9.
        for (int i = 1; i < length; ++i) code = code << 6 | (p[i] & 0x3F);
        p += length;
        if (code >= 0x10000) {
            // The 20 bits above 0x10000 are split in two halves of ten: 0x1F600 leaves 0xF600,
            // giving D83D and DE00.
            out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
    }
    return out;
}

std::string utf8Of(const char16_t* units, std::size_t count) {
    return utf8OfUnits(count, [units](std::size_t i) { return std::uint32_t{units[i]}; });
}

std::string utf8OfRegistryText(const std::string& bytes) {
    const auto unitAt = [&bytes](std::size_t i) {
        // Without the unsigned casts, a byte of 0x80 or more could be sign-extended and spoil the
        // other half of the unit.
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                          static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    };
    std::size_t count = 0;
    while (count < bytes.size() / 2 && unitAt(count) != 0) ++count;
    return utf8OfUnits(count, unitAt);
}

std::string registryTextOf(const std::string& utf8) {
    const std::u16string units = utf16Of(utf8);
    std::string bytes;
    bytes.reserve((units.size() + 1) * 2);
    for (const char16_t unit : units) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    // The terminator is a whole zero unit, so even an empty text yields two bytes, the least that
    // writtenFormFault accepts as REG_SZ.
    bytes.append(2, '\0');
    return bytes;
}

}  // namespace Kestrin::App::Registry
