// What the launch facts cost a start on the durable store, in one process
// and interleaved on the same store, each start opening and closing it as a
// host's start does:
// - a usual start that records and returns the facts against the same
//   decision with them left out: the module alone over the start's
//   transaction, as decideWithoutFacts below makes it;
// - the same for a start after an update, each start a new version.
// Prints the medians with where the time goes, `durable start with history/without: R` and
// `durable update start with history/without: R`.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <glog/logging.h>

#include <kestrin/LaunchStart.h>
#include <kestrin/services/StoreKeys.h>
#include <kestrin/services/SystemClock.h>
#include <kestrin/services/VersionCustomizationManager.h>

#include "support/QuietLogging.h"

using namespace Kestrin;

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Where a start's time goes: opening the store, the start's transaction,
// and closing the store (its checkpoint, when the log holds frames).
struct Phases {
    std::vector<double> open, start, close;
};

double since(Clock::time_point began) {
    return std::chrono::duration<double, std::micro>(Clock::now() - began).count();
}

struct Series {
    const char* name;
    std::function<void(Phases&)> work;
    std::vector<double> times;
    Phases phases;
};

// Microseconds of each start, the series taking turns so that the machine's
// drift falls on both alike.
void runInterleaved(std::vector<Series>& series, int rounds) {
    for (int round = 0; round < rounds; ++round) {
        for (auto& one : series) {
            const auto began = Clock::now();
            one.work(one.phases);
            one.times.push_back(since(began));
        }
    }
    for (const auto& one : series) {
        std::cout << one.name << ": " << std::fixed << std::setprecision(2) << median(one.times)
                  << " us (median of " << rounds << "; open " << median(one.phases.open)
                  << ", start " << median(one.phases.start) << ", close "
                  << median(one.phases.close) << ")\n";
    }
}

// What startApplication does without the launch facts: the previous
// versions read and the module's decision, in one transaction committed as
// a start that records a launch type is. Only the benchmark needs it.
App::StartResult decideWithoutFacts(App::IProductSettings& settings, const std::string& application,
                                    const Core::Version& version) {
    const auto transaction = settings.beginTransaction();
    const auto product = transaction->productStore();
    const auto applicationStore = transaction->applicationStore(application);
    App::StartResult result;
    result.previousProductVersion = product->getString(App::kVersionKey, std::string());
    result.previousApplicationVersion =
        applicationStore->getString(App::kVersionKey, std::string());
    const App::LaunchTypeProcessor launch(
        product, applicationStore, std::make_shared<App::VersionCustomizationManager>(version),
        std::make_shared<Time::SystemClock>());
    result.productLaunchType = launch.getProductLaunchType();
    result.applicationLaunchType = launch.getApplicationLaunchType();
    result.firstProductLaunch = launch.isFirstProductLaunch();
    result.firstApplicationLaunch = launch.isFirstApplicationLaunch();
    transaction->commit();
    return result;
}

App::StartResult startOnce(const std::string& store, const Core::Version& version, bool facts,
                           Phases* phases = nullptr) {
    auto began = Clock::now();
    auto settings = App::openDurableSettings("Bench", store);
    if (phases) phases->open.push_back(since(began));
    began = Clock::now();
    const App::StartResult result = facts ? App::startApplication(*settings, "A", version)
                                          : decideWithoutFacts(*settings, "A", version);
    if (phases) phases->start.push_back(since(began));
    began = Clock::now();
    settings.reset();
    if (phases) phases->close.push_back(since(began));
    return result;
}

void expect(const App::StartResult& result, App::LaunchType type) {
    if (result.productLaunchType != type) {
        throw std::runtime_error(std::string("the benchmark's start is not of its kind: ") +
                                 App::LaunchTypeText(result.productLaunchType));
    }
}

}  // namespace

int main(int argc, char** argv) {
    google::InitGoogleLogging(argv[0]);
    Testing::sendLogRecordsToSinksOnly();
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 300;

    const auto folder = std::filesystem::temp_directory_path() /
                        ("kestrin-facts-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    int exitCode = 0;
    try {
        const std::string usualStore = (folder / "usual").string();
        const Core::Version version{1, 4, 2};
        // Recorded once with the facts, so that both series find them there
        // and every later start is usual.
        startOnce(usualStore, version, true);
        std::vector<Series> usual = {
            {"durable start with history",
             [&](Phases& phases) {
                 expect(startOnce(usualStore, version, true, &phases),
                        App::LaunchType::UsualLaunch);
             },
             {},
             {}},
            {"durable start without",
             [&](Phases& phases) {
                 expect(startOnce(usualStore, version, false, &phases),
                        App::LaunchType::UsualLaunch);
             },
             {},
             {}},
        };
        runInterleaved(usual, rounds);

        // Each start a version of its own: every one is an update, and the
        // history soon stays at its bound, as a product's long life has it.
        const std::string updateStore = (folder / "update").string();
        Core::Version::Component patch = 0;
        const auto next = [&] { return Core::Version{2, 0, ++patch}; };
        startOnce(updateStore, next(), true);
        std::vector<Series> update = {
            {"durable update start with history",
             [&](Phases& phases) {
                 expect(startOnce(updateStore, next(), true, &phases), App::LaunchType::Updated);
             },
             {},
             {}},
            {"durable update start without",
             [&](Phases& phases) {
                 expect(startOnce(updateStore, next(), false, &phases), App::LaunchType::Updated);
             },
             {},
             {}},
        };
        runInterleaved(update, rounds);

        std::cout << std::setprecision(2) << "durable start with history/without: "
                  << median(usual[0].times) / median(usual[1].times) << '\n'
                  << "durable update start with history/without: "
                  << median(update[0].times) / median(update[1].times) << '\n';
    } catch (const std::exception& error) {
        std::cerr << "facts_start_benchmark: " << error.what() << '\n';
        exitCode = 1;
    }
    std::filesystem::remove_all(folder);
    return exitCode;
}
