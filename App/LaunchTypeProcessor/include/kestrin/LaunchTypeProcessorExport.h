#pragma once

// The module's export macro: the exported class leaves the shared library,
// everything else stays hidden. LAUNCHTYPEPROCESSOR_BUILD is defined while
// the module itself is compiled, so that the class is exported from it and
// imported everywhere else.

// KESTRIN_STATIC_BUILD: compiled into another DLL (the C interface's, which
// carries everything it needs), where nothing of this leaves that DLL.
#if defined(KESTRIN_STATIC_BUILD)
#define LAUNCHTYPEPROCESSOR_EXPORT
#elif defined(_WIN32)
#if defined(LAUNCHTYPEPROCESSOR_BUILD)
#define LAUNCHTYPEPROCESSOR_EXPORT __declspec(dllexport)
#else
#define LAUNCHTYPEPROCESSOR_EXPORT __declspec(dllimport)
#endif
#else
#define LAUNCHTYPEPROCESSOR_EXPORT __attribute__((visibility("default")))
#endif
