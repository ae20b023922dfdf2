#pragma once

// The launch facts that a start keeps in the product and application stores,
// beside the module's keys: their keys, how a start reads and updates them,
// and how they are reset. docs/design.md lists the keys and their forms.

#include <string>

#include <kestrin/LaunchStart.h>
#include <kestrin/host/ISettingsManager.h>

namespace Kestrin::App {

// Reads and updates the launch facts of one start, after the module's
// decision has recorded it, and fills them into `result`, whose launch types
// and previous versions are already set. `currentVersion` is the running
// version as a host shows it, `now` this start's time.
void recordLaunchFacts(ISettingsManager& product, ISettingsManager& application,
                       const std::string& currentVersion, const std::string& now,
                       StartResult& result);

// Sets `store`'s launch count back to zero where it holds one.
void resetLaunchCount(ISettingsManager& store);

}  // namespace Kestrin::App
