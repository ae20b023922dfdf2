// Where a product's durable settings are on Windows: one registry key.
#include <kestrin/LaunchStart.h>
#include <kestrin/StartOfCheckedNames.h>
#include <kestrin/services/MachineLayeredSettings.h>
#include <kestrin/services/RegistryProductSettings.h>
#include <kestrin/services/StoreError.h>

#include "InstallationRecord.h"
#include "ProductName.h"

namespace Kestrin::App {
namespace {

const char* const kProductsKey = "HKCU\\Software\\Kestrin\\";

}  // namespace

std::string defaultSettingsLocationRule() { return std::string(kProductsKey) + "PRODUCT"; }

std::string defaultSettingsLocation(const std::string& product) {
    CheckProductName(product);
    return kProductsKey + product;
}

namespace {

// The key of `product`'s settings at `location`, a name already checked.
std::string keyAt(const std::string& product, const std::string& location) {
    return location.empty() ? kProductsKey + product : location;
}

// The same for every other call that opens them, which checks the name.
std::string keyOf(const std::string& product, const std::string& location) {
    // Checked even where a location is given: a product's name is part of
    // every host's contract, and must not work by one host and fail by another.
    CheckProductName(product);
    return keyAt(product, location);
}

// The registry keeps no file of a store to copy, nor a step that replaces a
// key's values in one transaction with another's.
[[noreturn]] void noCopiesOfTheRegistry(const std::string& product, const std::string& location,
                                        const char* what) {
    throw StoreError(StoreError::Reason::Unsupported, keyOf(product, location),
                     std::string(what) + " is not supported for a registry store");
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
        RegistryProductSettings::open(keyAt(product, location), options),
        [product] { return MachineInstallationTimeOf(product); });
}

void backupDurableSettings(const std::string& product, const std::string& location,
                           const std::string&, const OpenOptions&) {
    noCopiesOfTheRegistry(product, location, "a backup");
}

void restoreDurableSettings(const std::string& product, const std::string& location,
                            const std::string&, const OpenOptions&) {
    noCopiesOfTheRegistry(product, location, "a restore");
}

}  // namespace Kestrin::App
