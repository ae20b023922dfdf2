// Where a product's durable settings are on POSIX systems: one SQLite
// database in a folder.
#include <cstdlib>
#include <stdexcept>

#include <kestrin/LaunchStart.h>
#include <kestrin/services/MachineLayeredSettings.h>
#include <kestrin/services/SqliteProductSettings.h>

#include "ProductName.h"

namespace Kestrin::App {
namespace {

const char* const kDatabaseFile = "settings.db";

}  // namespace

std::string defaultSettingsLocation(const std::string& product) {
    CheckProductName(product);
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') return std::string(state) + "/kestrin/" + product;
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
        throw std::invalid_argument(
            "no store given, and neither XDG_STATE_HOME nor HOME is set to an absolute path");
    }
    return std::string(home) + "/.local/state/kestrin/" + product;
}

std::shared_ptr<IProductSettings> openDurableSettings(const std::string& product,
                                                      const std::string& location,
                                                      const OpenOptions& options) {
    // Checked even where a location is given: a product's name is part of
    // every host's contract, and must not work by one host and fail by another.
    CheckProductName(product);
    const std::string folder = location.empty() ? defaultSettingsLocation(product) : location;
    return std::make_shared<MachineLayeredSettings>(
        SqliteProductSettings::open(folder + "/" + kDatabaseFile, options),
        [product] { return machineInstallationTime(product); });
}

}  // namespace Kestrin::App
