// The one-call start and installation over any product's settings; where
// the durable settings are is the platform's own file beside this one.
#include <stdexcept>
#include <vector>

#include <kestrin/LaunchStart.h>
#include <kestrin/StartOfCheckedNames.h>
#include <kestrin/services/ForkGate.h>
#include <kestrin/services/Names.h>
#include <kestrin/services/StoreKeys.h>
#include <kestrin/services/SystemClock.h>
#include <kestrin/services/VersionCustomizationManager.h>
#include <kestrin/services/VersionText.h>

#include "InstallationRecord.h"
#include "LaunchFacts.h"
#include "UtcTimestamp.h"

namespace Kestrin::App {
namespace {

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
                             const std::function<void(const StartResult&)>& deliver,
                             const StartOptions& options) {
    const std::string fault = ApplicationNameFault(application);
    if (!fault.empty()) throw std::invalid_argument(fault);
    return StartApplicationOf(settings, application, version, deliver, options);
}

StartResult StartApplicationOf(IProductSettings& settings, const std::string& application,
                               const Core::Version& version,
                               const std::function<void(const StartResult&)>& deliver,
                               const StartOptions& options) {
    const auto transaction = settings.beginTransaction();
    const auto applicationStore = transaction->applicationStore(application);
    auto product = transaction->productStore();
    StartResult result;
    ChosenInstallationRecord record = ChooseInstallationRecord(
        std::move(product), transaction->machineInstallationTime(), options.installationFile);
    product = std::move(record.productStore);
    result.installationRecord = std::move(record.text);
    result.installationRecordSource = record.source;
    {
        // Inside the fork gate: the decision and the facts convert the time
        // and write the log record, under the C runtime's time-zone lock and
        // glog's, which a child of fork() must not find held. No host code
        // runs here but the host's own glog sinks: the log callbacks get the
        // record when the call returns (kestrin/services/ForkGate.h).
        const InsideForkGate inside(kDecisionForkBound, ForkGateStretch::Decision);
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
        // After the decision the product store holds the running version
        // as the module records it, whatever the launch type. A usual
        // product start is one whose stored version is the running one as
        // the module compares them, and the module writes nothing for it:
        // the version read above is that record, and a usual start reads
        // the key once.
        const std::string currentVersion =
            result.productLaunchType == LaunchType::UsualLaunch
                ? result.previousProductVersion
                : shownVersion(product->getString(kVersionKey, std::string()));
        recordLaunchFacts(*product, *applicationStore, currentVersion, UtcTimestamp(), result);
    }

    if (deliver) deliver(result);
    // Only the launch facts changed when both starts are usual: losing them
    // to a power loss costs a count and a time, never a launch type, so the
    // commit need not wait for the disk.
    if (result.productLaunchType == LaunchType::UsualLaunch &&
        result.applicationLaunchType == LaunchType::UsualLaunch) {
        transaction->commitWithoutFlush();
    } else {
        transaction->commit();
    }
    return result;
}

void resetLaunchCounts(IProductSettings& settings) {
    const auto transaction = settings.beginTransaction();
    // Listed inside the turn, so that an application whose first start
    // comes meanwhile is not left out.
    const std::vector<std::string> applications = settings.applications();
    resetLaunchCount(*transaction->productStore());
    for (const std::string& application : applications) {
        resetLaunchCount(*transaction->applicationStore(application));
    }
    transaction->commit();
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
