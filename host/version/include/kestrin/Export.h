#pragma once

// The export macros of the project's shared libraries. Each library marks its
// public symbols with its own macro; everything else stays hidden. A library
// defines its *_BUILD macro while it is compiled, so that its symbols are
// exported from it and imported everywhere else.
//
//   KESTRIN_VERSION_EXPORT       the version library (KestrinVersion)
//   LAUNCHTYPEPROCESSOR_EXPORT   the module (LaunchTypeProcessor)

#if defined(_WIN32)
#define KESTRIN_DLL_EXPORT __declspec(dllexport)
#define KESTRIN_DLL_IMPORT __declspec(dllimport)
#else
#define KESTRIN_DLL_EXPORT __attribute__((visibility("default")))
#define KESTRIN_DLL_IMPORT __attribute__((visibility("default")))
#endif

#if defined(KESTRIN_VERSION_BUILD)
#define KESTRIN_VERSION_EXPORT KESTRIN_DLL_EXPORT
#else
#define KESTRIN_VERSION_EXPORT KESTRIN_DLL_IMPORT
#endif

#if defined(LAUNCHTYPEPROCESSOR_BUILD)
#define LAUNCHTYPEPROCESSOR_EXPORT KESTRIN_DLL_EXPORT
#else
#define LAUNCHTYPEPROCESSOR_EXPORT KESTRIN_DLL_IMPORT
#endif
