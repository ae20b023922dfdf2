#include "support/TestHost.h"

namespace Kestrin::Testing {

void StoreContents::applyTo(App::InMemorySettingsStore& store) const {
    if (isRun) store.setString("IsRun", *isRun);
    if (version) store.setString("Version", *version);
    if (installDateTime) store.setString("InstallDateTime", *installDateTime);
    if (dateTime) store.setString("DateTime", *dateTime);
    if (productInstallType) store.setInt("ProductInstallType", *productInstallType);
}

TestHost::TestHost(Core::Version currentVersion, std::int64_t seconds)
    : product(std::make_shared<JournalingStore>("product", productData, journal)),
      application(std::make_shared<JournalingStore>("application", applicationData, journal)),
      customization(std::make_shared<JournalingCustomization>(currentVersion, journal)),
      clock(std::make_shared<JournalingClock>(seconds, journal)) {}

void TestHost::switchToNewApplication() {
    applicationData = std::make_shared<App::InMemorySettingsStore>();
    application = std::make_shared<JournalingStore>("application", applicationData, journal);
}

std::string TestHost::productString(const std::string& key) const {
    return productData->getString(key, std::string());
}

std::string TestHost::applicationString(const std::string& key) const {
    return applicationData->getString(key, std::string());
}

}  // namespace Kestrin::Testing
