// A start's answer as the one JSON line that launch-host, the C interface
// and the bindings print, written here alone so that a field of the start
// result is added to one line.
#include <cstddef>
#include <string>

#include <kestrin/LaunchStart.h>

namespace Kestrin::App {
namespace {

const char kReplacement[] = "\xef\xbf\xbd";  // U+FFFD

// The bytes that may follow `lead` as its first continuation byte, or
// {0, 0} for a byte that starts no character; the rest of a character's
// continuation bytes are 0x80 to 0xBF.
struct Lead {
    std::size_t size;
    unsigned char low;
    unsigned char high;
};

Lead leadOf(unsigned char lead) {
    if (lead < 0x80) return {1, 0, 0};
    if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
    if (lead == 0xE0) return {3, 0xA0, 0xBF};
    if (lead == 0xED) return {3, 0x80, 0x9F};  // no surrogates
    if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
    if (lead == 0xF0) return {4, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
    if (lead == 0xF4) return {4, 0x80, 0x8F};  // nothing past U+10FFFF
    return {0, 0, 0};
}

// `text` as a JSON string, as the JSON library that launch-host writes its
// other output with does it: each longest start of a character that cannot
// be finished becomes one U+FFFD, and the byte that broke it is read again.
void appendString(std::string& line, const std::string& text) {
    static const char kDigits[] = "0123456789abcdef";
    line += '"';
    std::size_t at = 0;
    while (at < text.size()) {
        const auto byte = static_cast<unsigned char>(text[at]);
        const Lead lead = leadOf(byte);
        if (lead.size == 1) {
            switch (byte) {
                case '"': line += "\\\""; break;
                case '\\': line += "\\\\"; break;
                case '\b': line += "\\b"; break;
                case '\f': line += "\\f"; break;
                case '\n': line += "\\n"; break;
                case '\r': line += "\\r"; break;
                case '\t': line += "\\t"; break;
                default:
                    if (byte < 0x20) {
                        line += "\\u00";
                        line += kDigits[byte >> 4];
                        line += kDigits[byte & 15];
                    } else {
                        line += static_cast<char>(byte);
                    }
            }
            ++at;
            continue;
        }
        std::size_t size = 1;
        if (lead.size != 0) {
            for (; size < lead.size && at + size < text.size(); ++size) {
                const auto next = static_cast<unsigned char>(text[at + size]);
                const unsigned char low = size == 1 ? lead.low : 0x80;
                const unsigned char high = size == 1 ? lead.high : 0xBF;
                if (next < low || next > high) break;
            }
        }
        if (size == lead.size) {
            line.append(text, at, size);
        } else {
            line += kReplacement;
        }
        at += size;
    }
    line += '"';
}

void appendField(std::string& line, const char* name) {
    line += line.size() == 1 ? "\"" : ",\"";
    line += name;
    line += "\":";
}

void appendBool(std::string& line, const char* name, bool value) {
    appendField(line, name);
    line += value ? "true" : "false";
}

void appendText(std::string& line, const char* name, const std::string& value) {
    appendField(line, name);
    appendString(line, value);
}

}  // namespace

std::string StartResultJson(const StartResult& result) {
    std::string line = "{";
    appendText(line, "product", LaunchTypeText(result.productLaunchType));
    appendText(line, "application", LaunchTypeText(result.applicationLaunchType));
    appendBool(line, "firstProductLaunch", result.firstProductLaunch);
    appendBool(line, "firstApplicationLaunch", result.firstApplicationLaunch);
    appendText(line, "previousProductVersion", result.previousProductVersion);
    appendText(line, "previousApplicationVersion", result.previousApplicationVersion);
    line += '}';
    return line;
}

}  // namespace Kestrin::App
