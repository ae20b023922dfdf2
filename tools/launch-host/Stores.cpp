// The opening of a product's settings, and what --store names on this
// platform, as launch-host's help tells it: a product's folder on POSIX
// systems, its registry key on Windows. The library opens the store and finds
// its default; launch-host only words them.
#include "Stores.h"

#include <kestrin/LaunchStart.h>
#include <kestrin/StartOfCheckedNames.h>

namespace Kestrin::Tools {

std::shared_ptr<App::IProductSettings> openProductSettings(const std::string& product,
                                                           const std::string& store, Access access,
                                                           std::chrono::milliseconds busyTimeout) {
    App::OpenOptions options;
    options.busyTimeout = busyTimeout;
    if (access == Access::Read) options.access = App::OpenOptions::Access::ReadOnly;
    // An empty store is the product's default, found by the library's one
    // rule for every client. The name was checked as the command line was
    // read, where a bad one is a usage error.
    return App::OpenDurableSettingsOf(product, store, options);
}

#if defined(_WIN32)
const char* storeKind() { return "KEY"; }

std::string storeHelp() {
    return "registry key of the product's settings (default: " +
           App::defaultSettingsLocationRule() + ")";
}
#else
const char* storeKind() { return "DIR"; }

std::string storeHelp() {
    return "folder of the product's settings (default: " + App::defaultSettingsLocationRule() + ")";
}
#endif

}  // namespace Kestrin::Tools
