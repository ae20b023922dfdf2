#pragma once

// How the stores' values are kept in the registry, and read back from what
// the stores or others wrote:
// - integers are REG_DWORD, 64-bit integers REG_QWORD, and truths a
//   REG_DWORD of 0 or 1;
// - a text that is valid UTF-8 without NUL is REG_SZ (terminated UTF-16), so
//   that installers and the registry's own tools read and write it; any
//   other text REG_BINARY, byte for byte;
// - REG_SZ and REG_EXPAND_SZ (not expanded) read as texts up to their first
//   NUL, REG_BINARY as its bytes, a REG_DWORD of 4 bytes as an integer and a
//   REG_QWORD of 8 as a 64-bit one; anything else reads as absent.

#include <optional>

#include <kestrin/services/SettingsValue.h>

#include "record/RegistryTypes.h"

namespace Kestrin::App::Registry {

RawValue encodeValue(const SettingsValue& value);

// A REG_DWORD is an integer; the store reads it as a truth too.
std::optional<SettingsValue> decodeValue(const RawValue& raw);

}  // namespace Kestrin::App::Registry
