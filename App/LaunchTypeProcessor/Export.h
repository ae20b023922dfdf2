#pragma once

// LAUNCHTYPEPROCESSOR_EXPORT marks the module's public symbols; everything
// else in the module is hidden. LAUNCHTYPEPROCESSOR_BUILD is defined while the
// module itself is compiled.
#if defined(_WIN32)
#  if defined(LAUNCHTYPEPROCESSOR_BUILD)
#    define LAUNCHTYPEPROCESSOR_EXPORT __declspec(dllexport)
#  else
#    define LAUNCHTYPEPROCESSOR_EXPORT __declspec(dllimport)
#  endif
#else
#  define LAUNCHTYPEPROCESSOR_EXPORT __attribute__((visibility("default")))
#endif
