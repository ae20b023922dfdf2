// The names and forms that the registry stores accept.
#include "record/StoreRules.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <kestrin/services/Utf8.h>

#include "record/Utf16.h"

namespace Kestrin::App::Registry {

// Decides whether a value name and a value's form may be written, answering with the reason for a
// refusal or an empty string. The name is tested as UTF-8 first, because isPendingStartName
// converts it with utf16Of, which relies on well-formed input. Only the product store goes on to
// the reserved name; the form is judged apart, from the type and bytes alone.
std::string valueNameFault(const std::string& name, bool productStore) {
    if (!IsUtf8(name, false)) return "a value name must be UTF-8 without NUL";
    if (productStore && isPendingStartName(name)) {
        return "reserved for the record of an unfinished start";
    }
    return {};
}

// Upper-casing maps only a-z, the dotless i and the long s onto the ASCII
// letters of the record's name; every other character stays apart from them.
bool isPendingStartName(const std::string& name) {
    const std::u16string units = utf16Of(name);
    const std::size_t length = std::strlen(kPendingStartName);
    // Lengths are compared in UTF-16 units, not bytes: a dotless i takes two bytes in UTF-8 but
    // one unit here, so such a spelling still has the name's 19 units.
    if (units.size() != length) return false;
    for (std::size_t i = 0; i < length; ++i) {
        char16_t unit = units[i];
        if (unit >= u'a' && unit <= u'z') unit = static_cast<char16_t>(unit - u'a' + u'A');
        if (unit == 0x0131) unit = u'I';
        if (unit == 0x017F) unit = u'S';
        const auto expected = static_cast<unsigned char>(kPendingStartName[i]);
        const char16_t upper = expected >= 'a' && expected <= 'z'
                                   ? static_cast<char16_t>(expected - 'a' + 'A')
                                   : static_cast<char16_t>(expected);
        if (unit != upper) return false;
    }
    return true;
}

std::string writtenFormFault(const RawValue& value) {
    const std::size_t size = value.bytes.size();
    const auto sizeText = std::to_string(size) + (size == 1 ? " byte" : " bytes");
    switch (value.type) {
        case kRegBinary: return {};
        case kRegDword: return size == 4 ? std::string() : "a REG_DWORD of " + sizeText + ", not 4";
        case kRegQword: return size == 8 ? std::string() : "a REG_QWORD of " + sizeText + ", not 8";
        case kRegSz:
            // The size tests come first so that both indexes stay inside the bytes. An even size
            // makes the last two bytes one code unit, the terminator: an empty text is 2 bytes,
            // "A" is 41 00 00 00.
            if (size < 2 || size % 2 != 0 || value.bytes[size - 1] != '\0' ||
                value.bytes[size - 2] != '\0') {
                return "a REG_SZ of " + sizeText + " that is not a terminated UTF-16 text";
            }
            return {};
        default: {
            const char* name = registryTypeName(value.type);
            return std::string("registry type ") + (name ? name : std::to_string(value.type)) +
                   ", which the stores do not write";
        }
    }
}

}  // namespace Kestrin::App::Registry
