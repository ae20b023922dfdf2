// A stand-in for the launch facts, so that the bindings build and run before
// the facts themselves are built: it is to be replaced by the real ones, and
// nothing here is what a start truly records. The start is today's; the
// facts are fixed values of every kind a field can hold (beyond 32 bits, not
// ASCII, a full history), so that the bindings' plumbing carries each one.
#include <string>
#include <vector>

#include <kestrin/LaunchStart.h>

namespace Kestrin::App {

// Today's start, as LaunchStart.cpp defines it.
StartResult startApplication(IProductSettings& settings, const std::string& application,
                             const Core::Version& version,
                             const std::function<void(const StartResult&)>& deliver);

namespace {

void fillStandInFacts(StartResult& result) {
    result.productLaunchCount = 5000000001;
    result.applicationLaunchCount = 7000000002;
    result.firstProductLaunchTime = "2026-01-02T03:04:05.000006Z";
    result.firstApplicationLaunchTime = "2026-02-03T04:05:06.000007Z";
    result.previousProductLaunchTime = "2026-03-04T05:06:07.000008Z";
    result.previousApplicationLaunchTime = "2026-04-05T06:07:08.000009Z";
    result.firstProductVersion = "1.0.1";
    result.firstApplicationVersion = "1.0.2";
    result.productVersionHistory.clear();
    for (int index = 0; index < 32; ++index) {
        result.productVersionHistory.push_back("1.0." + std::to_string(index + 1));
    }
    result.firstLaunchOfThisVersion = true;
    result.downgrade = false;
    result.installationRecord = "stand-in record \xc3\xa9";
    result.installationRecordSource = InstallationRecordSource::File;
}

}  // namespace

const char* InstallationRecordSourceText(InstallationRecordSource source) {
    switch (source) {
        case InstallationRecordSource::User: return "user";
        case InstallationRecordSource::Machine: return "machine";
        case InstallationRecordSource::File: return "file";
        case InstallationRecordSource::None: break;
    }
    return "none";
}

StartResult startApplication(IProductSettings& settings, const std::string& application,
                             const Core::Version& version,
                             const std::function<void(const StartResult&)>& deliver,
                             const StartOptions& options) {
    using TodaysStart = StartResult (*)(IProductSettings&, const std::string&, const Core::Version&,
                                        const std::function<void(const StartResult&)>&);
    const auto withFacts = [&options](StartResult result) {
        if (options.recordFacts) fillStandInFacts(result);
        return result;
    };
    std::function<void(const StartResult&)> deliverWithFacts;
    if (deliver) {
        deliverWithFacts = [&](const StartResult& result) { deliver(withFacts(result)); };
    }
    return withFacts(static_cast<TodaysStart>(&startApplication)(settings, application, version,
                                                                 deliverWithFacts));
}

// The stand-in keeps no counts, so there is nothing to set back; the store is
// still opened for its transaction, so that its failures show.
void resetLaunchCounts(IProductSettings& settings) { settings.beginTransaction()->commit(); }

}  // namespace Kestrin::App
