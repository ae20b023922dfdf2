#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include <kestrin/LaunchStart.h>
#include <kestrin/services/ProductSettings.h>

namespace Kestrin::Tools {

// launch-host's JSON, written by the JSON library. Texts that are UTF-8 come
// out as they are; a text that is not is written with U+FFFD for each byte
// that is not part of a character, and where its bytes matter (a key, a
// value) they come beside it in hex.

// `text` as a JSON string, as above.
std::string jsonText(const std::string& text);

// `text`'s bytes in lower-case hex, two digits a byte.
std::string hexOf(const std::string& text);

// One start's answer, in the order the fields are documented.
nlohmann::ordered_json startJson(const App::StartResult& result);

// One listed entry: {"kind":K,"value":V} with, where they apply, "bytes"
// (a text value that is not UTF-8), "keyBytes" (a key that is not UTF-8),
// "stored" (the form of a value that does not fit its kind) and
// "platformType" (the store's own type, such as REG_DWORD).
nlohmann::ordered_json entryJson(const App::ListedEntry& entry);

// `value` on one line.
std::string line(const nlohmann::ordered_json& value);

}  // namespace Kestrin::Tools
