#pragma once

// The start's entries for the library's own callers that check the names
// where they enter, before anything is opened: the C interface, whose header
// promises that every argument is checked before the store is opened, and
// launch-host, whose bad names are usage errors. They do what
// openDurableSettings and startApplication do without checking the name
// again, so that on each path a name meets its rule once. Not installed: a
// host calls the public entries, which check.

#include <functional>
#include <memory>
#include <string>

#include <kestrin/LaunchStart.h>

namespace Kestrin::App {

// openDurableSettings of `product`, a name that ProductNameFault passed.
std::shared_ptr<IProductSettings> OpenDurableSettingsOf(const std::string& product,
                                                        const std::string& location,
                                                        const OpenOptions& options);

// startApplication of `application`, a name that ApplicationNameFault passed.
StartResult StartApplicationOf(IProductSettings& settings, const std::string& application,
                               const Core::Version& version,
                               const std::function<void(const StartResult&)>& deliver,
                               const StartOptions& options);

}  // namespace Kestrin::App
