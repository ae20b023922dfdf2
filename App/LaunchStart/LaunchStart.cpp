// The one-call start and installation over any product's settings; where
// the durable settings are is the platform's own file beside this one.
#include <stdexcept>

#include <kestrin/LaunchStart.h>
#include <kestrin/services/ForkGate.h>
#include <kestrin/services/Names.h>
#include <kestrin/services/SystemClock.h>
#include <kestrin/services/VersionCustomizationManager.h>
#include <kestrin/services/VersionText.h>

#include "UtcTimestamp.h"

namespace Kestrin::App {
namespace {

const char* const kVersionKey = "Version";
const char* const kDateTimeKey = "DateTime";

// A recorded version as a host shows it: the store keeps its components
// joined by hyphens; a text that is no version comes back as stored.
std::string shownVersion(std::string recorded) {
    if (IsVersionText(recorded)) {
        for (char& c : recorded) {
            if (c == '-') c = '.';
        }
    }
    return recorded;
}

}  // namespace

bool IsProductName(const std::string& product) { return ProductNameFault(product).empty(); }

bool IsApplicationName(const std::string& application) {
    return ApplicationNameFault(application).empty();
}

bool IsVersionText(const std::string& text) { return ParseVersionText(text).has_value(); }

StartResult startApplication(IProductSettings& settings, const std::string& application,
                             const Core::Version& version,
                             const std::function<void(const StartResult&)>& deliver) {
    const std::string fault = ApplicationNameFault(application);
    if (!fault.empty()) throw std::invalid_argument(fault);
    const auto transaction = settings.beginTransaction();
    const auto product = transaction->productStore();
    const auto applicationStore = transaction->applicationStore(application);

    StartResult result;
    {
        // The decision writes its log record, and glog's lock must not pass
        // to a child of fork() held.
        const InsideForkGate inside;
        result.previousProductVersion =
            shownVersion(product->getString(kVersionKey, std::string()));
        result.previousApplicationVersion =
            shownVersion(applicationStore->getString(kVersionKey, std::string()));
        const LaunchTypeProcessor launch(product, applicationStore,
                                         std::make_shared<VersionCustomizationManager>(version),
                                         std::make_shared<Time::SystemClock>());
        result.productLaunchType = launch.getProductLaunchType();
        result.applicationLaunchType = launch.getApplicationLaunchType();
        result.firstProductLaunch = launch.isFirstProductLaunch();
        result.firstApplicationLaunch = launch.isFirstApplicationLaunch();
    }

    if (deliver) deliver(result);
    transaction->commit();
    return result;
}

std::string recordInstallation(IProductSettings& settings, const std::string& dateTime,
                               const std::function<void(const std::string&)>& deliver) {
    const std::string recorded = dateTime.empty() ? UtcTimestamp() : dateTime;
    const auto transaction = settings.beginTransaction();
    transaction->productStore()->setString(kDateTimeKey, recorded);
    if (deliver) deliver(recorded);
    transaction->commit();
    return recorded;
}

}  // namespace Kestrin::App
