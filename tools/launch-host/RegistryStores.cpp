// launch-host's stores on Windows: one registry key per product.
#include <string>

#include <kestrin/LaunchStart.h>

#include "Stores.h"

namespace Kestrin::Tools {

std::string defaultStore(const std::string& product) {
    return App::defaultSettingsLocation(product);
}

const char* storeKind() { return "KEY"; }

std::string storeHelp() {
    return "registry key of the product's settings (default: HKCU\\Software\\Kestrin\\PRODUCT)";
}

}  // namespace Kestrin::Tools
