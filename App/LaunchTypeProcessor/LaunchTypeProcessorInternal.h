#pragma once

// The module's internal pieces, hidden from the shared library's exports and
// declared here so that white-box tests can drive each one on its own.

#include <cstdint>
#include <memory>
#include <string>

#include <kestrin/LaunchTypeProcessor.h>
#include <kestrin/host/ICustomizationManager.h>
#include <kestrin/host/ISettingsManager.h>
#include <kestrin/host/ISystemClock.h>
#include <kestrin/host/Version.h>

namespace Kestrin::App {

// The module's string constants. They are made when the module is loaded
// and released when it is unloaded; only seven of them serve as keys.
namespace SettingsKey {
extern const std::string Mail;
extern const std::string Patents;
extern const std::string DateTime;
extern const std::string InstallDateTime;
extern const std::string ProductId;
extern const std::string Publisher;
extern const std::string MainAppIpcId;
extern const std::string DateOfFirstStart;
extern const std::string ExePath;
extern const std::string DisplayIcon;
extern const std::string ArchitectBits;
extern const std::string Version;
extern const std::string VersionByInstaller;
extern const std::string VendorProductModel;
extern const std::string LicenseAgreementAccepted;
extern const std::string BundleName;
extern const std::string Undefined;
extern const std::string ProductInstallType;
extern const std::string IsRun;
}  // namespace SettingsKey

// What one construction knows before it decides anything. Lives only for the
// duration of that construction. Only the product step changes the last two
// fields: when the product start is not a usual one, it sets
// productLaunchKnown and puts the product launch type in productInstallType.
struct LaunchContext {
    std::shared_ptr<IProductSettingsManager> productSettings;
    std::shared_ptr<IApplicationSettingsManager> applicationSettings;
    Core::Version currentVersion;
    Core::Version productVersion;
    Core::Version applicationVersion;
    std::string currentDateTime;
    std::string productDateTime;
    std::int32_t productInstallType = 0;
    bool productLaunchKnown = false;
};

// The text of a launch type; "<UNKNOWN>" for every value outside 1 to 4.
std::string launchTypeToString(LaunchType type);

// This instant's local date and time in the "%c" form of the global locale,
// or the empty text when the platform cannot convert `secondsSinceEpoch` to
// local time.
std::string formatLocalDateTime(std::int64_t secondsSinceEpoch);

// Makes the LaunchContext. Only reads: first "Version" from the product store,
// then "Version" from the application store, then the clock, then "DateTime"
// and "ProductInstallType" from the product store.
LaunchContext makeLaunchContext(
    const std::shared_ptr<IProductSettingsManager>& productSettings,
    const std::shared_ptr<IApplicationSettingsManager>& applicationSettings,
    const std::shared_ptr<Time::ISystemClock>& clock, const Core::Version& currentVersion);

// The launch type of the store's owner: the product when `isProduct`, else the
// application. The first matching test decides:
// 1. deciding the application when the context's productLaunchKnown is set
//    (an unusual product start): the product's launch type, which the
//    context's productInstallType then holds, without reading the store;
// 2. "IsRun" empty: JustInstalled; for the application, the context's
//    productInstallType instead when it is other than 0;
// 3. a product version other than the current one: Updated for the product,
//    the product's install type for the application;
// 4. for the application, a version other than the product's: the product's
//    install type;
// 5. the store's "InstallDateTime" equal, byte for byte, to the product's
//    "DateTime": UsualLaunch; anything else: Reinstalled.
// Any stored install type, whatever integer, passes through unchanged.
LaunchType determineLaunchType(const std::shared_ptr<ISettingsManager>& settings,
                               const LaunchContext& context, bool isProduct);

// Writes a launch of the store's owner back into `settings`, so that the next
// start over the same stores is a usual one: "InstallDateTime" (a copy of the
// product's "DateTime"), "IsRun", "Version" and "VersionByInstaller", and for
// JustInstalled also "DateOfFirstStart". A JustInstalled, Reinstalled or
// Updated launch is also kept as the product's "ProductInstallType", always
// in the product store. A UsualLaunch writes nothing. A failing write ends
// the recording; the writes before it stay.
void recordLaunch(const std::shared_ptr<ISettingsManager>& settings, const LaunchContext& context,
                  LaunchType launchType);

}  // namespace Kestrin::App
