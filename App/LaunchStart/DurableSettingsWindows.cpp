// Where a product's durable settings are on Windows: one registry key.
#include <kestrin/LaunchStart.h>
#include <kestrin/services/MachineLayeredSettings.h>
#include <kestrin/services/RegistryProductSettings.h>

#include "ProductName.h"

namespace Kestrin::App {
namespace {

const char* const kProductsKey = "HKCU\\Software\\Kestrin\\";

}  // namespace

std::string defaultSettingsLocationRule() { return std::string(kProductsKey) + "PRODUCT"; }

std::string defaultSettingsLocation(const std::string& product) {
    CheckProductName(product);
    // Before each product had a key of its own, launch-host kept its one
    // store under HKCU\Software\Kestrin\LaunchHost, which is that product's
    // key now: the earlier store serves the product whose history it holds,
    // as on POSIX systems, with no rule of its own.
    return kProductsKey + product;
}

std::shared_ptr<IProductSettings> openDurableSettings(const std::string& product,
                                                      const std::string& location,
                                                      const OpenOptions& options) {
    // Checked even where a location is given: a product's name is part of
    // every host's contract, and must not work by one host and fail by another.
    CheckProductName(product);
    return std::make_shared<MachineLayeredSettings>(
        RegistryProductSettings::open(
            location.empty() ? defaultSettingsLocation(product) : location, options),
        [product] { return machineInstallationTime(product); });
}

}  // namespace Kestrin::App
