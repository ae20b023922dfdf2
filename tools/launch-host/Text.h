#pragma once

#include <string>

namespace Kestrin::Tools {

// `text` for a terminal or a listing: quoted, with quotes, backslashes and
// every byte outside printable ASCII escaped, so that no text can forge a
// line of the listing or reach the terminal as a control sequence.
std::string quoted(const std::string& text);

// `text` as a JSON string: bytes outside printable ASCII as \u00XX.
std::string jsonString(const std::string& text);

}  // namespace Kestrin::Tools
