#pragma once

// The names of the keys that the library's own code reads or writes in a
// product's stores, named here once for all of it: the start, its launch
// facts, the installation record that installers write and the machine
// record layers in, and the benchmarks that read what a start reads. The
// module keeps its own list of the keys it decides by, since it links no
// store; the ones here that it reads are the same names.

namespace Kestrin::App {

// The module's keys that the library's own code reads or writes beside it.
inline constexpr const char* kDateTimeKey = "DateTime";
inline constexpr const char* kVersionKey = "Version";
inline constexpr const char* kIsRunKey = "IsRun";
inline constexpr const char* kInstallDateTimeKey = "InstallDateTime";
inline constexpr const char* kProductInstallTypeKey = "ProductInstallType";

// The launch facts' keys, kept beside the module's in both stores; the
// version history is the product's alone. docs/design.md lists their forms.
inline constexpr const char* kLaunchCountKey = "LaunchCount";
inline constexpr const char* kFirstLaunchTimeKey = "FirstLaunchTime";
inline constexpr const char* kLastLaunchTimeKey = "LastLaunchTime";
inline constexpr const char* kFirstLaunchVersionKey = "FirstLaunchVersion";
inline constexpr const char* kVersionHistoryKey = "VersionHistory";

}  // namespace Kestrin::App
