#pragma once

// How the registry store fails: every failure is a StoreError, with the
// system's message and a reason that callers can act on.

#include <windows.h>

#include <string>

#include <kestrin/services/StoreError.h>

namespace Kestrin::App::Registry {

// The system's message for an error code, with the code.
std::string systemMessage(LONG code);

// What a registry call's failure means for the caller: a full disk or
// registry, or any other failure of input or output.
StoreError::Reason reasonOf(LONG code);

// Every failure of the registry store throws StoreError at `location` (the
// key, or an application's subkey) with the cause "NAME: WHY", or "WHY"
// when no value is concerned.
[[noreturn]] void fail(StoreError::Reason reason, const std::string& location,
                       const std::string& valueName, const std::string& why);
[[noreturn]] void failWithCode(LONG code, const std::string& location, const std::string& valueName,
                               const std::string& doing = {});

}  // namespace Kestrin::App::Registry
