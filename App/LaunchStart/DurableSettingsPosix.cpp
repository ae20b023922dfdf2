// Where a product's durable settings are on POSIX systems: one SQLite
// database in a folder.
#include <cstdlib>
#include <stdexcept>

#include <kestrin/LaunchStart.h>
#include <kestrin/StartOfCheckedNames.h>
#include <kestrin/services/MachineLayeredSettings.h>
#include <kestrin/services/SqliteProductSettings.h>

#include "InstallationRecord.h"
#include "ProductName.h"

namespace Kestrin::App {
namespace {

const char* const kDatabaseFile = "settings.db";

// Where every product's folder is, under $XDG_STATE_HOME or else under $HOME.
const char* const kUnderState = "/kestrin";
const char* const kUnderHome = "/.local/state/kestrin";

// The folder that holds every product's folder.
std::string productsFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') return std::string(state) + kUnderState;
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
        throw std::invalid_argument(
            "no store given, and neither XDG_STATE_HOME nor HOME is set to an absolute path");
    }
    return std::string(home) + kUnderHome;
}

}  // namespace

std::string defaultSettingsLocationRule() {
    return std::string("$XDG_STATE_HOME") + kUnderState + "/PRODUCT or ~" + kUnderHome + "/PRODUCT";
}

namespace {

// The default folder of `product`, a name already checked.
std::string defaultFolderOf(const std::string& product) { return productsFolder() + "/" + product; }

}  // namespace

std::string defaultSettingsLocation(const std::string& product) {
    CheckProductName(product);
    return defaultFolderOf(product);
}

namespace {

// The database of `product`'s settings at `location`, a name already checked.
std::string databaseAt(const std::string& product, const std::string& location) {
    const std::string folder = location.empty() ? defaultFolderOf(product) : location;
    return folder + "/" + kDatabaseFile;
}

// The same for every other call that opens them, which checks the name.
std::string databaseOf(const std::string& product, const std::string& location) {
    // Checked even where a location is given: a product's name is part of
    // every host's contract, and must not work by one host and fail by another.
    CheckProductName(product);
    return databaseAt(product, location);
}

}  // namespace

std::shared_ptr<IProductSettings> openDurableSettings(const std::string& product,
                                                      const std::string& location,
                                                      const OpenOptions& options) {
    CheckProductName(product);
    return OpenDurableSettingsOf(product, location, options);
}

std::shared_ptr<IProductSettings> OpenDurableSettingsOf(const std::string& product,
                                                        const std::string& location,
                                                        const OpenOptions& options) {
    return std::make_shared<MachineLayeredSettings>(
        SqliteProductSettings::open(databaseAt(product, location), options),
        [product] { return MachineInstallationTimeOf(product); });
}

void backupDurableSettings(const std::string& product, const std::string& location,
                           const std::string& file, const OpenOptions& options) {
    OpenOptions existing = options;
    existing.missing = OpenOptions::Missing::Fail;
    SqliteProductSettings::open(databaseOf(product, location), existing)->backupTo(file);
}

void restoreDurableSettings(const std::string& product, const std::string& location,
                            const std::string& file, const OpenOptions& options) {
    SqliteProductSettings::open(databaseOf(product, location), options)->restoreFrom(file);
}

}  // namespace Kestrin::App
