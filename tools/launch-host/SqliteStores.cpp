// launch-host's stores on POSIX systems: one SQLite database in a folder of
// each product's own.
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include <kestrin/LaunchStart.h>

#include "Stores.h"

namespace Kestrin::Tools {
namespace {

// Before stores had a folder per product, launch-host kept its one store in
// the folder that is now every product's parent.
std::string earlierDefaultFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') return std::string(state) + "/kestrin";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/state/kestrin";
    return {};
}

bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

std::string defaultStore(const std::string& product) {
    const std::string earlier = earlierDefaultFolder();
    if (earlier.empty()) {
        throw HostError(
            "no --store given, and neither XDG_STATE_HOME nor HOME is set to an absolute path");
    }
    const std::string folder = App::defaultSettingsLocation(product);
    // A store at the earlier default keeps serving launch-host's own
    // product, so that its starts stay usual.
    if (product == kDefaultProduct && !earlier.empty() && !exists(folder + "/settings.db") &&
        exists(earlier + "/settings.db")) {
        return earlier;
    }
    return folder;
}

const char* storeKind() { return "DIR"; }

std::string storeHelp() {
    return "folder of the product's settings (default: $XDG_STATE_HOME/kestrin/PRODUCT or "
           "~/.local/state/kestrin/PRODUCT)";
}

}  // namespace Kestrin::Tools
