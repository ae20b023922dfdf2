// launch-host's JSON through the JSON library, and the escaping of names that
// are not plain UTF-8.
#include "Json.h"

#include <variant>

#include <kestrin/services/Utf8.h>

namespace Kestrin::Tools {

// No indent keeps the dump on one line. The replace handler writes U+FFFD for bytes that are not
// UTF-8, where the library's default would throw; characters outside ASCII stay unescaped.
std::string line(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string jsonText(const std::string& text) { return line(nlohmann::ordered_json(text)); }

namespace {

const char kReplacement[] = "\xef\xbf\xbd";  // U+FFFD

// The bytes of the character that starts at `at`, as strict UTF-8 reads
// it: 0 where none does.
std::size_t characterAt(const std::string& text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // The lead byte alone gives the length to test. A continuation byte, 0x80 to 0xBF, matches no
    // pattern and gets 0, so it never starts a character.
    const std::size_t size = lead < 0x80             ? 1
                             : (lead & 0xE0) == 0xC0 ? 2
                             : (lead & 0xF0) == 0xE0 ? 3
                             : (lead & 0xF8) == 0xF0 ? 4
                                                     : 0;
    // A character cut off by the end of the text is refused here, before its bytes are taken out.
    if (size == 0 || at + size > text.size()) return 0;
    return App::IsUtf8(text.substr(at, size), true) ? size : 0;
}

}  // namespace

std::string nameKey(const std::string& name) {
    // Nearly every name is its own key.
    if (App::IsUtf8(name, true) && name.find(kReplacement) == std::string::npos) return name;
    std::string key;
    std::size_t at = 0;
    while (at < name.size()) {
        const std::size_t size = characterAt(name, at);
        // A genuine U+FFFD is sent to the escaping branch as well. Its first byte is escaped
        // there, and the other two then stand alone and follow one by one, so the name
        // "\xef\xbf\xbd" becomes U+FFFD "ef" U+FFFD "bf" U+FFFD "bd".
        if (size != 0 && name.compare(at, size, kReplacement) != 0) {
            key.append(name, at, size);
            at += size;
        } else {
            // Only one byte is consumed, so a character right after a broken one is still found:
            // in "\xe2\x82" followed by "A", two bytes are escaped and the A is kept.
            key += kReplacement + hexOf(name.substr(at, 1));
            ++at;
        }
    }
    return key;
}

std::string hexOf(const std::string& text) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(text.size() * 2);
    // The bytes must be unsigned: where char is signed, 0xff would shift to a negative index into
    // kDigits.
    for (const unsigned char c : text) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

nlohmann::ordered_json entryJson(const App::ListedEntry& entry) {
    nlohmann::ordered_json object;
    // A kind this program does not know is the number the store holds.
    if (entry.kindKnown) {
        object["kind"] = entry.kind;
    } else {
        // Parsing turns the text "7" into the number 7. Exceptions are off, so text that is not
        // JSON comes back discarded and is put in as a string instead.
        object["kind"] = nlohmann::ordered_json::parse(entry.kind, nullptr, false);
        if (object["kind"].is_discarded()) object["kind"] = entry.kind;
    }
    struct Value {
        nlohmann::ordered_json& object;
        void operator()(std::monostate) const { object["value"] = nullptr; }
        void operator()(const std::string& text) const {
            object["value"] = text;
            // The test runs on the raw text, since the replacement in line() loses the original
            // bytes.
            if (!App::IsUtf8(text, true)) object["bytes"] = hexOf(text);
        }
        void operator()(std::int64_t integer) const { object["value"] = integer; }
        void operator()(double real) const { object["value"] = real; }
        void operator()(bool truth) const { object["value"] = truth; }
    };
    std::visit(Value{object}, entry.value);
    // A key that differs from its name was escaped, which is the one case where the hex is added.
    if (nameKey(entry.key) != entry.key) object["keyBytes"] = hexOf(entry.key);
    if (entry.application && nameKey(*entry.application) != *entry.application) {
        object["applicationBytes"] = hexOf(*entry.application);
    }
    if (!entry.oddForm.empty()) object["stored"] = entry.oddForm;
    if (!entry.platformType.empty()) object["platformType"] = entry.platformType;
    return object;
}

}  // namespace Kestrin::Tools
