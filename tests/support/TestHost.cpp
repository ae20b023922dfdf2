/*
 * Fills in-memory stores with a test's starting state and wires the journaling services around
 * them. Contents are applied to an in-memory store directly, while a processor made by start()
 * gets the journaling wrappers over the same data. The string getters then read that data without
 * going through the wrappers.
 */
#include "support/TestHost.h"

namespace Kestrin::Testing {

void StoreContents::applyTo(App::InMemorySettingsStore& store) const {
    if (isRun_) store.setString("IsRun", *isRun_);
    if (version_) store.setString("Version", *version_);
    if (installDateTime_) store.setString("InstallDateTime", *installDateTime_);
    if (dateTime_) store.setString("DateTime", *dateTime_);
    if (productInstallType_) store.setInt("ProductInstallType", *productInstallType_);
}

StoreContents usualProductStore(std::optional<std::int32_t> installType) {
    return StoreContents()
        .isRun("true")
        .version("2.5.1")
        .installDateTime(kInstalledAt)
        .dateTime(kInstalledAt)
        .productInstallType(installType);
}

StoreContents usualApplicationStore() {
    return StoreContents().isRun("true").version("2.5.1").installDateTime(kInstalledAt);
}

// The journal and both data stores have default initializers and are declared before these
// members, so they exist when the wrappers receive them; declaring them later would pass on
// unconstructed pointers.
TestHost::TestHost(Core::Version currentVersion, std::int64_t seconds)
    : product(std::make_shared<JournalingStore>("product", productData, journal)),
      application(std::make_shared<JournalingStore>("application", applicationData, journal)),
      customization(std::make_shared<JournalingCustomization>(currentVersion, journal)),
      clock(std::make_shared<JournalingClock>(seconds, journal)) {}

// The wrapper must be rebuilt after the data, or it would still refer to the old store. The
// journal and the product's data carry over.
void TestHost::switchToNewApplication() {
    applicationData = std::make_shared<App::InMemorySettingsStore>();
    application = std::make_shared<JournalingStore>("application", applicationData, journal);
}

// An absent key and a stored empty text both read as "".
std::string TestHost::productString(const std::string& key) const {
    return productData->getString(key, std::string());
}

std::string TestHost::applicationString(const std::string& key) const {
    return applicationData->getString(key, std::string());
}

}  // namespace Kestrin::Testing
