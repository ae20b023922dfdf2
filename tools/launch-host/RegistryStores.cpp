// launch-host's stores on Windows: one registry key per product.
#include <string>

#include <kestrin/LaunchStart.h>

#include "Stores.h"

namespace Kestrin::Tools {

const char* storeKind() { return "KEY"; }

std::string storeHelp() {
    return "registry key of the product's settings (default: " +
           App::defaultSettingsLocationRule() + ")";
}

}  // namespace Kestrin::Tools
