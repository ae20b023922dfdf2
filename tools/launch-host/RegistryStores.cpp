// What --store names on Windows, a product's registry key, and its default
// as launch-host's help tells it; the library opens the store.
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
