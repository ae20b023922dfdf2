#pragma once

// The names of the module's keys that the library's own code reads or
// writes beside the module: the installation record that installers write
// and the machine record layers in, and the version that a start reports as
// the previous one. Named here once for all of them; the module keeps its
// own, since it links no store.

namespace Kestrin::App {

inline constexpr const char* kDateTimeKey = "DateTime";
inline constexpr const char* kVersionKey = "Version";

}  // namespace Kestrin::App
