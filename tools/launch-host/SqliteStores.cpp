// What --store names on POSIX systems, a product's folder, and its default
// as launch-host's help tells it; the library opens the store.
#include <string>

#include <kestrin/LaunchStart.h>

#include "Stores.h"

namespace Kestrin::Tools {

const char* storeKind() { return "DIR"; }

std::string storeHelp() {
    return "folder of the product's settings (default: " + App::defaultSettingsLocationRule() + ")";
}

}  // namespace Kestrin::Tools
