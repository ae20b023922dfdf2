// launch-host's stores on POSIX systems: one SQLite database in a folder of
// each product's own.
#include <string>

#include <kestrin/LaunchStart.h>

#include "Stores.h"

namespace Kestrin::Tools {

const char* storeKind() { return "DIR"; }

std::string storeHelp() {
    return "folder of the product's settings (default: " + App::defaultSettingsLocationRule() + ")";
}

}  // namespace Kestrin::Tools
