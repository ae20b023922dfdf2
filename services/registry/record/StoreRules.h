#pragma once

// What the registry stores accept, checked alike when a store is asked to
// write and when a redo record is read back: each function gives the reason
// for refusing, or an empty string.

#include <string>

#include "record/RegistryTypes.h"

namespace Kestrin::App::Registry {

// The product key's value that holds the record of an unfinished start; no
// store may use the name, in any letter case.
constexpr const char* kPendingStartName = "KestrinPendingStart";

// Value names: UTF-8 without NUL, and in the product store not the record's.
std::string valueNameFault(const std::string& name, bool productStore);

// True for any spelling of kPendingStartName that the registry would take
// for it: it compares names by their upper-case forms.
bool isPendingStartName(const std::string& name);

// The forms the stores write: REG_SZ (terminated UTF-16), REG_BINARY,
// REG_DWORD of 4 bytes and REG_QWORD of 8.
std::string writtenFormFault(const RawValue& value);

}  // namespace Kestrin::App::Registry
