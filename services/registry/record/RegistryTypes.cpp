// The names of the registry's value types.
#include "record/RegistryTypes.h"

namespace Kestrin::App::Registry {

// Turns a registry type number into a constant name for messages; a number with no case here, such
// as 8, gives nullptr, so writtenFormFault tests the result and prints the number instead.
const char* registryTypeName(std::uint32_t type) {
    switch (type) {
        case kRegNone: return "REG_NONE";
        case kRegSz: return "REG_SZ";
        case kRegExpandSz: return "REG_EXPAND_SZ";
        case kRegBinary: return "REG_BINARY";
        case kRegDword: return "REG_DWORD";
        case kRegDwordBigEndian: return "REG_DWORD_BIG_ENDIAN";
        case kRegLink: return "REG_LINK";
        case kRegMultiSz: return "REG_MULTI_SZ";
        case kRegQword: return "REG_QWORD";
        default: return nullptr;
    }
}

}  // namespace Kestrin::App::Registry
