#pragma once

// The version library's export macro: its public symbols leave the shared
// library, everything else stays hidden. KESTRIN_VERSION_BUILD is defined
// while the library itself is compiled, so that the symbols are exported
// from it and imported everywhere else.

// KESTRIN_STATIC_BUILD: compiled into another DLL (the C interface's, which
// carries everything it needs), where nothing of this leaves that DLL.
#if defined(KESTRIN_STATIC_BUILD)
#define KESTRIN_VERSION_EXPORT
#elif defined(_WIN32)
#if defined(KESTRIN_VERSION_BUILD)
#define KESTRIN_VERSION_EXPORT __declspec(dllexport)
#else
#define KESTRIN_VERSION_EXPORT __declspec(dllimport)
#endif
#else
#define KESTRIN_VERSION_EXPORT __attribute__((visibility("default")))
#endif
