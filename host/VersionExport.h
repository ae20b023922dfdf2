#pragma once

// KESTRIN_VERSION_EXPORT marks the version library's public symbols.
// KESTRIN_VERSION_BUILD is defined while the library itself is compiled.
#if defined(_WIN32)
#  if defined(KESTRIN_VERSION_BUILD)
#    define KESTRIN_VERSION_EXPORT __declspec(dllexport)
#  else
#    define KESTRIN_VERSION_EXPORT __declspec(dllimport)
#  endif
#else
#  define KESTRIN_VERSION_EXPORT __attribute__((visibility("default")))
#endif
