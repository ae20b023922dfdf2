// The one-call start and installation over any product's settings; where
// the durable settings are is the platform's own file beside this one.
#include <limits>
#include <stdexcept>

#include <kestrin/LaunchStart.h>
#include <kestrin/services/ForkGate.h>
#include <kestrin/services/SystemClock.h>
#include <kestrin/services/Utf8.h>
#include <kestrin/services/VersionCustomizationManager.h>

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

bool IsProductName(const std::string& product) {
    return !product.empty() && product != "." && product != ".." && IsUtf8(product, false) &&
           product.find_first_of("/\\") == std::string::npos;
}

bool IsApplicationName(const std::string& application) {
    return !application.empty() && IsUtf8(application, false);
}

bool IsVersionText(const std::string& text) {
    std::size_t components = 0;
    std::size_t at = 0;
    while (true) {
        const std::size_t begin = at;
        std::uint64_t value = 0;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
            value = value * 10 + static_cast<unsigned>(text[at] - '0');
            if (value > std::numeric_limits<Core::Version::Component>::max()) return false;
        }
        if (at == begin || ++components > Core::Version::kMaxComponents) return false;
        if (at == text.size()) return true;
        if (text[at] != '.' && text[at] != '-') return false;
        ++at;
    }
}

StartResult startApplication(IProductSettings& settings, const std::string& application,
                             const Core::Version& version,
                             const std::function<void(const StartResult&)>& deliver) {
    if (!IsApplicationName(application)) {
        throw std::invalid_argument("an application's name must be non-empty UTF-8 without NUL");
    }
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
