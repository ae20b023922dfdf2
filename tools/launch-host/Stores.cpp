// The opening of a product's settings, the same on every platform.
#include "Stores.h"

#include <kestrin/LaunchStart.h>

namespace Kestrin::Tools {

std::shared_ptr<App::IProductSettings> openProductSettings(const std::string& product,
                                                           const std::string& store, Access access,
                                                           std::chrono::milliseconds busyTimeout) {
    App::OpenOptions options;
    options.busyTimeout = busyTimeout;
    if (access == Access::Read) options.access = App::OpenOptions::Access::ReadOnly;
    // An empty store is the product's default, found by the library's one
    // rule for every client.
    return App::openDurableSettings(product, store, options);
}

}  // namespace Kestrin::Tools
