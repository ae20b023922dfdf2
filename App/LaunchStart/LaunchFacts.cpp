// The launch facts' rules, in one place for the start that
// updates them and the reset that clears the counts.
#include "LaunchFacts.h"

#include <limits>

#include <kestrin/services/StoreKeys.h>

#include "VersionHistory.h"

namespace Kestrin::App {
namespace {

struct StoreFacts {
    std::int64_t count = 0;
    std::string firstTime;
    std::string previousTime;
    std::string firstVersion;
};

// One store's count, times and first version. A store that a start has
// recorded before (it holds a version) but that keeps no facts is from
// before them: its first start is unknown, and its first time stays empty
// rather than become this start's, which would tell a later start a wrong one.
//
// The first version and the first time are written together, by the first
// start that keeps facts, and the version is never empty: an empty one says
// that neither is there yet, and a usual start reads each key once.
StoreFacts updateStoreFacts(ISettingsManager& store, const std::string& previousVersion,
                            const std::string& currentVersion, const std::string& now) {
    StoreFacts facts;
    // A negative count is none that a start writes: it is read as no count,
    // as a count stored as another kind is.
    const std::int64_t stored = store.getInt64(kLaunchCountKey, 0);
    const std::int64_t before = stored < 0 ? 0 : stored;
    facts.count = before < std::numeric_limits<std::int64_t>::max() ? before + 1 : before;
    facts.previousTime = store.getString(kLastLaunchTimeKey, std::string());
    facts.firstVersion = store.getString(kFirstLaunchVersionKey, std::string());
    if (!facts.firstVersion.empty()) {
        facts.firstTime = store.getString(kFirstLaunchTimeKey, std::string());
    } else {
        // The oldest version known.
        facts.firstVersion = previousVersion.empty() ? currentVersion : previousVersion;
        facts.firstTime = previousVersion.empty() ? now : std::string();
        store.setString(kFirstLaunchTimeKey, facts.firstTime);
        store.setString(kFirstLaunchVersionKey, facts.firstVersion);
    }
    store.setInt64(kLaunchCountKey, facts.count);
    store.setString(kLastLaunchTimeKey, now);
    return facts;
}

}  // namespace

void recordLaunchFacts(ISettingsManager& product, ISettingsManager& application,
                       const std::string& currentVersion, const std::string& now,
                       StartResult& result) {
    result.launchFacts = true;
    const StoreFacts productFacts =
        updateStoreFacts(product, result.previousProductVersion, currentVersion, now);
    result.productLaunchCount = productFacts.count;
    result.firstProductLaunchTime = productFacts.firstTime;
    result.previousProductLaunchTime = productFacts.previousTime;
    result.firstProductVersion = productFacts.firstVersion;

    const StoreFacts applicationFacts =
        updateStoreFacts(application, result.previousApplicationVersion, currentVersion, now);
    result.applicationLaunchCount = applicationFacts.count;
    result.firstApplicationLaunchTime = applicationFacts.firstTime;
    result.previousApplicationLaunchTime = applicationFacts.previousTime;
    result.firstApplicationVersion = applicationFacts.firstVersion;

    const std::string stored = product.getString(kVersionHistoryKey, std::string());
    auto history = ReadVersionHistory(stored);
    const bool known = history.has_value();
    if (!known) {
        // A store from before the history: what it knows is its last version.
        history.emplace();
        if (!result.previousProductVersion.empty()) {
            history->push_back(result.previousProductVersion);
        }
    }
    result.firstLaunchOfThisVersion = AddToVersionHistory(*history, currentVersion);
    // An unchanged history is not written again: a usual start writes less.
    // One that reading bounded is written as it was read.
    const std::string written = WriteVersionHistory(*history);
    if (!known || written != stored) product.setString(kVersionHistoryKey, written);
    result.productVersionHistory = std::move(*history);
    result.downgrade = IsDowngrade(result.previousProductVersion, currentVersion);
}

void resetLaunchCount(ISettingsManager& store) {
    if (store.contains(kLaunchCountKey)) store.setInt64(kLaunchCountKey, 0);
}

}  // namespace Kestrin::App
