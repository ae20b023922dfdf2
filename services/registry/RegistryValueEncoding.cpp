// The stores' values in the registry's forms, and back.
#include "RegistryValueEncoding.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>

#include <kestrin/services/Utf8.h>

#include "record/Utf16.h"

namespace Kestrin::App::Registry {
namespace {

// Converts typed setting values to a registry type with its bytes, and back. Encoding visits the
// variant and lets its alternative choose the type; decoding switches on the type and checks a
// number's size before putting it together. Both directions use byte helpers that work by shifts,
// so the result does not depend on the machine's byte order.
template <typename Integer>
std::string littleEndian(Integer value) {
    const auto bits = static_cast<std::make_unsigned_t<Integer>>(value);
    std::string bytes(sizeof bits, '\0');
    for (std::size_t i = 0; i < sizeof bits; ++i) {
        bytes[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
    }
    return bytes;
}

// Builds the value from the last byte down. The caller must pass at least as many bytes as Integer
// has, as decodeValue does by checking the size: 02 01 00 00 gives 258.
template <typename Integer>
Integer fromLittleEndian(const std::string& bytes) {
    std::make_unsigned_t<Integer> bits = 0;
    for (std::size_t i = sizeof bits; i-- > 0;) {
        bits = static_cast<decltype(bits)>(bits << 8 | static_cast<unsigned char>(bytes[i]));
    }
    return static_cast<Integer>(bits);
}

struct Encoder {
    RawValue operator()(const std::string& text) const {
        if (IsUtf8(text, false)) return {kRegSz, registryTextOf(text)};
        // As REG_SZ, a text holding a NUL would read back only up to it; as binary it keeps every
        // byte.
        return {kRegBinary, text};
    }
    RawValue operator()(std::int32_t integer) const { return {kRegDword, littleEndian(integer)}; }
    RawValue operator()(std::int64_t integer) const { return {kRegQword, littleEndian(integer)}; }
    RawValue operator()(bool truth) const {
        return {kRegDword, littleEndian(std::int32_t{truth ? 1 : 0})};
    }
};

}  // namespace

RawValue encodeValue(const SettingsValue& value) { return std::visit(Encoder{}, value); }

std::optional<SettingsValue> decodeValue(const RawValue& raw) {
    switch (raw.type) {
        case kRegSz:
        case kRegExpandSz: return SettingsValue(utf8OfRegistryText(raw.bytes));
        case kRegBinary: return SettingsValue(raw.bytes);
        case kRegDword:
            if (raw.bytes.size() != 4) return std::nullopt;
            return SettingsValue(fromLittleEndian<std::int32_t>(raw.bytes));
        case kRegQword:
            if (raw.bytes.size() != 8) return std::nullopt;
            return SettingsValue(fromLittleEndian<std::int64_t>(raw.bytes));
        default: return std::nullopt;
    }
}

}  // namespace Kestrin::App::Registry
