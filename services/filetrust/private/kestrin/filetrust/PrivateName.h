#pragma once
// Names of files that one writer makes for itself beside the file it
// replaces or creates, before it moves them into place.

#include <cstddef>
#include <string>

namespace Kestrin::FileTrust {

// How many characters randomNamePart gives.
inline constexpr std::size_t kRandomNamePartSize = 16;

// Sixteen hex digits from the system's random source. A name made of a
// process's ID is not private: a process in another PID namespace (every
// container's first process is 1) has the same one, and a writer killed
// before it removed its file would block every later writer of that ID.
std::string randomNamePart();

}  // namespace Kestrin::FileTrust
