#pragma once

// launch-host's JSON: texts, names that stay unique JSON keys whatever their
// bytes, a start's answer and a listed entry.

#include <string>

#include <nlohmann/json.hpp>

#include <kestrin/services/ProductSettings.h>

namespace Kestrin::Tools {

// launch-host's JSON, written by the JSON library. Texts that are UTF-8 come
// out as they are; a value that is not is written with U+FFFD for each byte
// that is not part of a character, and its bytes come beside it in hex.
//
// A name (a key, an application's name) must stay one JSON key of its own
// whatever its bytes, so one that is not UTF-8, or holds U+FFFD itself, is
// written escaped: each byte that is not part of a character, and each byte
// of a U+FFFD, as U+FFFD followed by the byte in two lower-case hex digits
// ("k\xff" as "k\uFFFDff"). No name comes out as itself with a U+FFFD in it,
// and the escaped form reads back to its bytes alone, so no two names share
// a key. An escaped name's bytes come beside it in hex too.

// `text` as a JSON string, as above.
std::string jsonText(const std::string& text);

// The key that the name `name` is written as, as above: `name` itself when
// it is UTF-8 without U+FFFD.
std::string nameKey(const std::string& name);

// `text`'s bytes in lower-case hex, two digits a byte.
std::string hexOf(const std::string& text);

// One listed entry: {"kind":K,"value":V} with, where they apply, "bytes"
// (a text value that is not UTF-8), "keyBytes" (an escaped key),
// "applicationBytes" (the escaped name of the entry's application), "stored" (the form of a value
// that does not fit its kind) and "platformType" (the store's own type, such as REG_DWORD).
nlohmann::ordered_json entryJson(const App::ListedEntry& entry);

// `value` on one line.
std::string line(const nlohmann::ordered_json& value);

}  // namespace Kestrin::Tools
