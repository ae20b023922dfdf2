#include "Text.h"

#include <cstdio>

namespace Kestrin::Tools {
namespace {

// `text` in double quotes, with quotes and backslashes escaped and every
// byte outside printable ASCII written in `byteForm`.
std::string escaped(const std::string& text, const char* byteForm) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, byteForm, static_cast<unsigned>(c));
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + '"';
}

}  // namespace

std::string quoted(const std::string& text) { return escaped(text, "\\x%02x"); }

std::string jsonString(const std::string& text) { return escaped(text, "\\u%04x"); }

}  // namespace Kestrin::Tools
