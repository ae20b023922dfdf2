// launch-host's stores on Windows: one registry key per product.
#include <memory>
#include <string>

#include <kestrin/services/RegistryProductSettings.h>

#include "Stores.h"

namespace Kestrin::Tools {
namespace {

const char* const kDefaultKey = "HKCU\\Software\\Kestrin\\LaunchHost";

}  // namespace

std::shared_ptr<App::IProductSettings> openProductSettings(const std::string& store, Access access,
                                                           std::chrono::milliseconds busyTimeout) {
    App::OpenOptions options;
    options.busyTimeout = busyTimeout;
    if (access == Access::Read) options.access = App::OpenOptions::Access::ReadOnly;
    return App::RegistryProductSettings::open(store.empty() ? kDefaultKey : store, options);
}

const char* storeKind() { return "KEY"; }

std::string storeHelp() {
    return std::string("registry key of the product's settings (default: ") + kDefaultKey + ")";
}

}  // namespace Kestrin::Tools
