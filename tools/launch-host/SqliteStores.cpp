// launch-host's stores on POSIX systems: one SQLite database in a folder of
// each product's own.
#include <string>

#include "Stores.h"

namespace Kestrin::Tools {

const char* storeKind() { return "DIR"; }

std::string storeHelp() {
    return "folder of the product's settings (default: $XDG_STATE_HOME/kestrin/PRODUCT or "
           "~/.local/state/kestrin/PRODUCT)";
}

}  // namespace Kestrin::Tools
