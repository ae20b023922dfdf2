#pragma once

// Names as messages show them, whatever bytes a caller or a record gave.

#include <string>

namespace Kestrin::App::Registry {

// A name as a message shows it: itself when it is strict UTF-8 without NUL,
// otherwise with every byte outside printable ASCII written as \xNN.
std::string printableName(const std::string& name);

}  // namespace Kestrin::App::Registry
