// launch-host's stores on POSIX systems: one SQLite database in a folder.
#include <cstdlib>
#include <memory>
#include <string>

#include <kestrin/services/SqliteProductSettings.h>

#include "Stores.h"

namespace Kestrin::Tools {
namespace {

const char* const kProductFolder = "kestrin";
const char* const kDatabaseFile = "settings.db";

std::string defaultStoreFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') return std::string(state) + "/" + kProductFolder;
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
        throw HostError(
            "no --store given, and neither XDG_STATE_HOME nor HOME is set to an absolute path");
    }
    return std::string(home) + "/.local/state/" + kProductFolder;
}

}  // namespace

std::shared_ptr<App::IProductSettings> openProductSettings(const std::string& store, Access access,
                                                           std::chrono::milliseconds busyTimeout) {
    App::OpenOptions options;
    options.busyTimeout = busyTimeout;
    if (access == Access::Read) options.access = App::OpenOptions::Access::ReadOnly;
    const std::string path = (store.empty() ? defaultStoreFolder() : store) + "/" + kDatabaseFile;
    return App::SqliteProductSettings::open(path, options);
}

const char* storeKind() { return "DIR"; }

std::string storeHelp() {
    return std::string("folder of the product's settings (default: $XDG_STATE_HOME/") +
           kProductFolder + " or ~/.local/state/" + kProductFolder + ")";
}

}  // namespace Kestrin::Tools
