// Names as messages show them.
#include "record/PrintableName.h"

#include <kestrin/services/Utf8.h>

namespace Kestrin::App::Registry {

// Returns a valid name unchanged and otherwise goes byte by byte, copying printable ASCII and
// spelling out the rest in two hex digits: 0xFF becomes \xff.
std::string printableName(const std::string& name) {
    if (IsUtf8(name, false)) return name;
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : name) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace Kestrin::App::Registry
