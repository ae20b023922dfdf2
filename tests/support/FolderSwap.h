#pragma once

// The race between making a folder and using it by name, played every time:
// the program runs under strace with each mkdir held back after it returns,
// and the folder it made is swapped for a link meanwhile, as another account
// that may write the folder above could do.

#include <optional>
#include <string>

#include "support/Process.h"

namespace Kestrin::Testing {

struct SwapRun {
    ProcessResult result;
    // False when `folder` never appeared, so nothing was swapped.
    bool swapped = false;
};

// Runs `command`; once `folder` exists as a folder, renames it aside and
// puts a link to `target` in its place, owned by `linkOwner`. None when
// strace cannot trace here.
std::optional<SwapRun> runSwappingNewFolder(const CommandLine& command, const std::string& folder,
                                            const std::string& target, unsigned linkOwner,
                                            const std::string& work);

}  // namespace Kestrin::Testing
