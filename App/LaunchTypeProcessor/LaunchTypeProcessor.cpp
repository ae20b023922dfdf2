// The module: the keys it reads and writes, the LaunchContext that one
// construction reads, the rule that decides each launch type and the writes
// that make the next start a usual one.
#include <ctime>
#include <iomanip>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <glog/logging.h>
#include <glog/raw_logging.h>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <kestrin/LaunchTypeProcessor.h>

#include "LaunchTypeProcessorInternal.h"

namespace Kestrin::App {

namespace SettingsKey {
const std::string Mail = "Mail";
const std::string Patents = "Patents";
const std::string DateTime = "DateTime";
const std::string InstallDateTime = "InstallDateTime";
const std::string ProductId = "ProductId";
const std::string Publisher = "Publisher";
const std::string MainAppIpcId = "MainAppIpcId";
const std::string DateOfFirstStart = "DateOfFirstStart";
const std::string ExePath = "ExePath";
const std::string DisplayIcon = "DisplayIcon";
const std::string ArchitectBits = "ArchitectBits";
const std::string Version = "Version";
const std::string VersionByInstaller = "VersionByInstaller";
const std::string VendorProductModel = "VendorProductModel";
const std::string LicenseAgreementAccepted = "licenseAgreementAccepted";
const std::string BundleName = "BUNDLE_NAME";
const std::string Undefined = "UNDEFINED";
const std::string ProductInstallType = "ProductInstallType";
const std::string IsRun = "IsRun";
}  // namespace SettingsKey

namespace {

// Versions are compared, and stored, at this many components.
constexpr std::int32_t kVersionPrecision = 3;
const char* const kVersionDelimiters = ".-";
// How a recorded version is written; one of kVersionDelimiters, so that it
// reads back as the same version.
const char* const kVersionDelimiter = "-";
const char* const kRunMarker = "true";

// Local calendar time of a 64-bit count of seconds, into storage owned by the
// caller so that no other thread can overwrite it. False when the platform
// cannot convert the count; `calendar` is then not to be used.
bool toLocalCalendarTime(std::int64_t secondsSinceEpoch, std::tm& calendar) {
#if defined(_WIN32)
    // time_t may be 32 bits here; the 64-bit conversion takes the whole count.
    const __time64_t seconds = secondsSinceEpoch;
    return _localtime64_s(&calendar, &seconds) == 0;
#else
    if (secondsSinceEpoch < std::numeric_limits<std::time_t>::min() ||
        secondsSinceEpoch > std::numeric_limits<std::time_t>::max()) {
        return false;
    }
    const auto seconds = static_cast<std::time_t>(secondsSinceEpoch);
    return localtime_r(&seconds, &calendar) != nullptr;
#endif
}

Core::Version storedVersion(const ISettingsManager& settings) {
    return Core::Util::ShrinkVersion(
        Core::Util::VersionFromString(settings.getString(SettingsKey::Version, std::string()),
                                      kVersionDelimiters),
        kVersionPrecision);
}

bool isFirstLaunch(LaunchType type) {
    return type == LaunchType::JustInstalled || type == LaunchType::Updated;
}

template <typename Service>
void requireService(const std::shared_ptr<Service>& service, const char* name) {
    if (!service) throw std::invalid_argument(std::string("LaunchTypeProcessor: no ") + name);
}

}  // namespace

std::string launchTypeToString(LaunchType type) { return LaunchTypeText(type); }

std::string formatLocalDateTime(std::int64_t secondsSinceEpoch) {
    std::tm calendar{};
    if (!toLocalCalendarTime(secondsSinceEpoch, calendar)) return std::string();
    // The stream takes a copy of the global locale as it stands now; a failure
    // while formatting stays in the stream's state and leaves a shorter text.
    std::ostringstream stream;
    stream << std::put_time(&calendar, "%c");
    return stream.str();
}

LaunchContext makeLaunchContext(
    const std::shared_ptr<IProductSettingsManager>& productSettings,
    const std::shared_ptr<IApplicationSettingsManager>& applicationSettings,
    const std::shared_ptr<Time::ISystemClock>& clock, const Core::Version& currentVersion) {
    const ISettingsManager& product = *productSettings;
    const ISettingsManager& application = *applicationSettings;
    const Time::IClock& clockBase = *clock;

    Core::Version current = Core::Util::ShrinkVersion(currentVersion, kVersionPrecision);
    Core::Version productVersion = storedVersion(product);
    Core::Version applicationVersion = storedVersion(application);
    std::string currentDateTime = formatLocalDateTime(clock->toTimeT(clockBase.now()));
    std::string productDateTime = product.getString(SettingsKey::DateTime, std::string());
    const std::int32_t productInstallType = product.getInt(SettingsKey::ProductInstallType, 0);

    return LaunchContext{productSettings,
                         applicationSettings,
                         current,
                         productVersion,
                         applicationVersion,
                         std::move(currentDateTime),
                         std::move(productDateTime),
                         productInstallType,
                         false};
}

// The rule, in words, is written once: beside the declaration, in
// LaunchTypeProcessorInternal.h.
LaunchType determineLaunchType(const std::shared_ptr<ISettingsManager>& settings,
                               const LaunchContext& context, bool isProduct) {
    const auto productInstallType = static_cast<LaunchType>(context.productInstallType);

    if (!isProduct && context.productLaunchKnown) return productInstallType;
    if (settings->getString(SettingsKey::IsRun, std::string()).empty()) {
        // An application new to a product that was installed, reinstalled
        // or updated before takes over how the product came to be.
        if (!isProduct && context.productInstallType != 0) return productInstallType;
        return LaunchType::JustInstalled;
    }
    if (context.productVersion != context.currentVersion) {
        return isProduct ? LaunchType::Updated : productInstallType;
    }
    if (!isProduct && context.productVersion != context.applicationVersion) {
        return productInstallType;
    }
    return settings->getString(SettingsKey::InstallDateTime, std::string()) ==
                   context.productDateTime
               ? LaunchType::UsualLaunch
               : LaunchType::Reinstalled;
}

void recordLaunch(const std::shared_ptr<ISettingsManager>& settings, const LaunchContext& context,
                  LaunchType launchType) {
    if (launchType == LaunchType::UsualLaunch) return;

    settings->setString(SettingsKey::InstallDateTime, context.productDateTime);
    settings->setString(SettingsKey::IsRun, kRunMarker);
    const std::string version =
        Core::Util::VersionToString(context.currentVersion, kVersionPrecision, kVersionDelimiter);
    settings->setString(SettingsKey::Version, version);
    settings->setString(SettingsKey::VersionByInstaller, version);

    switch (launchType) {
        case LaunchType::JustInstalled:
            settings->setString(SettingsKey::DateOfFirstStart, context.currentDateTime);
            [[fallthrough]];
        case LaunchType::Reinstalled:
        case LaunchType::Updated:
            context.productSettings->setInt(SettingsKey::ProductInstallType,
                                            static_cast<std::int32_t>(launchType));
            break;
        default: break;
    }
}

namespace {

// How the record is written in a child of fork(). glog's stream logging
// takes glog's own mutex, which any thread of the parent may have held at
// the fork (a host thread writing a record, a sink or a log callback
// running under it), and which the child would then wait for for ever, in
// the middle of its start's transaction. glog offers no way to take that
// mutex in a fork handler, so the module routes its record instead: in a
// child it goes through glog's raw logging, which takes no lock (one write
// to standard error, as glog's flags allow), and not to glog's sinks and
// log files. In the process that loaded the module it is glog's stream
// logging, as always.
#if defined(_WIN32)
bool inChildOfFork() { return false; }
#else
const pid_t gLoadedIn = ::getpid();
bool inChildOfFork() { return ::getpid() != gLoadedIn; }
#endif

}  // namespace

struct LaunchTypeProcessor::Impl {
    LaunchType productLaunchType = LaunchType::Undetermined;
    LaunchType applicationLaunchType = LaunchType::Undetermined;

    Impl(const std::shared_ptr<IProductSettingsManager>& productSettings,
         const std::shared_ptr<IApplicationSettingsManager>& applicationSettings,
         const std::shared_ptr<ICustomizationManager>& customization,
         const std::shared_ptr<Time::ISystemClock>& clock) {
        const Core::Version currentVersion = customization->getVersion();
        LaunchContext context =
            makeLaunchContext(productSettings, applicationSettings, clock, currentVersion);
        determineProductLaunchType(context);
        determineApplicationLaunchType(context);
        const std::string message =
            "LaunchTypeProcessor: product launch type = " + launchTypeToString(productLaunchType) +
            ", application launch type = " + launchTypeToString(applicationLaunchType);
        if (inChildOfFork()) {
            RAW_LOG(INFO, "%s", message.c_str());
        } else {
            LOG(INFO) << message;
        }
        recordLaunch(std::shared_ptr<ISettingsManager>(context.productSettings), context,
                     productLaunchType);
        recordLaunch(std::shared_ptr<ISettingsManager>(context.applicationSettings), context,
                     applicationLaunchType);
    }

    // An unusual product start sets the context's productLaunchKnown, and its
    // launch type becomes the context's productInstallType, which the
    // application's start then takes.
    void determineProductLaunchType(LaunchContext& context) {
        productLaunchType = determineLaunchType(
            std::shared_ptr<ISettingsManager>(context.productSettings), context, true);
        if (productLaunchType != LaunchType::UsualLaunch) {
            context.productLaunchKnown = true;
            context.productInstallType = static_cast<std::int32_t>(productLaunchType);
        }
    }

    void determineApplicationLaunchType(const LaunchContext& context) {
        applicationLaunchType = determineLaunchType(
            std::shared_ptr<ISettingsManager>(context.applicationSettings), context, false);
    }
};

LaunchTypeProcessor::LaunchTypeProcessor(
    const std::shared_ptr<IProductSettingsManager>& productSettings,
    const std::shared_ptr<IApplicationSettingsManager>& applicationSettings,
    const std::shared_ptr<ICustomizationManager>& customization,
    const std::shared_ptr<Time::ISystemClock>& clock) {
    requireService(productSettings, "product settings store");
    requireService(applicationSettings, "application settings store");
    requireService(customization, "customization manager");
    requireService(clock, "system clock");
    impl_ = std::make_unique<Impl>(productSettings, applicationSettings, customization, clock);
}

LaunchTypeProcessor::~LaunchTypeProcessor() = default;

bool LaunchTypeProcessor::isFirstProductLaunch() const {
    return isFirstLaunch(getProductLaunchType());
}

bool LaunchTypeProcessor::isFirstApplicationLaunch() const {
    return isFirstLaunch(getApplicationLaunchType());
}

LaunchType LaunchTypeProcessor::getProductLaunchType() const { return impl_->productLaunchType; }

LaunchType LaunchTypeProcessor::getApplicationLaunchType() const {
    return impl_->applicationLaunchType;
}

}  // namespace Kestrin::App
