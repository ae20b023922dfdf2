// What --store names on POSIX systems, a product's folder, and its default
// as launch-host's help tells it; the library opens the store.
#include <string>

#include "Stores.h"

namespace Kestrin::Tools {

const char* storeKind() { return "DIR"; }

std::string storeHelp() {
    return "folder of the product's settings (default: $XDG_STATE_HOME/kestrin/PRODUCT or "
           "~/.local/state/kestrin/PRODUCT)";
}

}  // namespace Kestrin::Tools
