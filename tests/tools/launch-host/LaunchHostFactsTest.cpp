// The launch facts through launch-host, as separate processes give them:
// concurrent first starts each counted once, the counts reset, the
// installation file standing in for a record, what `show` lists, and a
// usual start killed at each of its steps.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <kestrin/services/SqliteProductSettings.h>

#include "support/FileBytes.h"
#include "support/Process.h"
#include "support/SystemCallTrace.h"
#include "support/TempFolder.h"

namespace Kestrin::App {
namespace {

using testing::HasSubstr;
using Testing::Process;
using Testing::ProcessResult;
using Testing::TempFolder;

const std::string kLaunchHost = LAUNCH_HOST_PATH;

class LaunchHostFacts : public testing::Test {
protected:
    ProcessResult host(const std::vector<std::string>& arguments) const {
        return Testing::run(kLaunchHost, arguments, folder_.path().string());
    }

    std::vector<std::string> startArguments(const std::string& application,
                                            const std::string& version) const {
        return {"start", "--store", store_, "--app", application, "--version", version, "--json"};
    }

    nlohmann::json start(std::vector<std::string> arguments) const {
        const auto result = host(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return nlohmann::json::parse(result.out, nullptr, false);
    }

    TempFolder folder_;
    std::string store_ = folder_ / "store";
};

// Every start of the product counts one more, whichever process gets the
// turn first: the 16 counts are 1 to 16, each once, for the product and for
// the one application alike.
TEST_F(LaunchHostFacts, ConcurrentFirstStartsOfOneApplicationCountEachOnce) {
    constexpr int kStarts = 16;
    std::vector<Process> processes;
    for (int i = 0; i < kStarts; ++i) {
        processes.emplace_back(kLaunchHost, startArguments("A", "1.4.2"), folder_.path().string());
    }
    std::multiset<std::int64_t> productCounts, applicationCounts;
    int justInstalled = 0;
    for (auto& process : processes) {
        const auto result = process.wait();
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const auto answer = nlohmann::json::parse(result.out, nullptr, false);
        ASSERT_TRUE(answer.is_object()) << result.out;
        productCounts.insert(answer["productLaunchCount"].get<std::int64_t>());
        applicationCounts.insert(answer["applicationLaunchCount"].get<std::int64_t>());
        justInstalled += answer["product"] == "JustInstalled";
        // Whoever came first, every start sees the same first start.
        EXPECT_EQ(answer["firstLaunchOfThisVersion"], answer["productLaunchCount"] == 1);
    }
    std::multiset<std::int64_t> expected;
    for (int count = 1; count <= kStarts; ++count) expected.insert(count);
    EXPECT_EQ(productCounts, expected);
    EXPECT_EQ(applicationCounts, expected);
    EXPECT_EQ(justInstalled, 1);
    EXPECT_EQ(start(startArguments("A", "1.4.2"))["productLaunchCount"], kStarts + 1);
}

TEST_F(LaunchHostFacts, ResetCountsStartsTheCountsAgainAndKeepsTheRest) {
    start(startArguments("A", "1.4.2"));
    start(startArguments("B", "1.4.2"));
    const auto before = start(startArguments("A", "1.5.0"));
    ASSERT_EQ(before["productLaunchCount"], 3);

    const auto reset = host({"reset-counts", "--store", store_});
    ASSERT_EQ(reset.exitCode, 0) << reset.err;
    EXPECT_EQ(reset.out, "");

    const auto after = start(startArguments("B", "1.5.0"));
    EXPECT_EQ(after["productLaunchCount"], 1);
    EXPECT_EQ(after["applicationLaunchCount"], 1);
    EXPECT_EQ(after["firstProductLaunchTime"], before["firstProductLaunchTime"]);
    EXPECT_EQ(after["productVersionHistory"], before["productVersionHistory"]);
    // B's update to 1.5.0 was not lost with its count.
    EXPECT_EQ(after["application"], "Updated");
}

// `show` lists the facts as they are kept: the counts as integers, the
// history as the one text that holds it.
TEST_F(LaunchHostFacts, ShowListsTheCountsAndTheHistory) {
    start(startArguments("A", "1.4.2"));
    start(startArguments("A", "1.5.0"));
    const auto listed = host({"show", "--store", store_});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_THAT(listed.out, HasSubstr("\"LaunchCount\" = 2 (64-bit)\n"));
    EXPECT_THAT(listed.out, HasSubstr("\"VersionHistory\" = \"[\\\"1.4.2\\\",\\\"1.5.0\\\"]\"\n"));
    EXPECT_THAT(listed.out, HasSubstr("\"FirstLaunchVersion\" = \"1.4.2\"\n"));
}

// A portable copy unpacked again is a reinstallation; an installer's record,
// once made, is the record.
TEST_F(LaunchHostFacts, InstallationFileStandsInForAMissingRecord) {
    const std::string file = folder_ / "app";
    Testing::writeFile(file, "the application");
    auto arguments = startArguments("A", "1.4.2");
    arguments.insert(arguments.end(), {"--installation-file", file});

    const auto first = start(arguments);
    EXPECT_EQ(first["product"], "JustInstalled");
    EXPECT_EQ(first["installationRecordSource"], "file");
    EXPECT_EQ(start(arguments)["product"], "UsualLaunch");

    Testing::writeFile(folder_ / "fresh", "the application");
    std::filesystem::rename(folder_ / "fresh", file);
    const auto fresh = start(arguments);
    EXPECT_EQ(fresh["product"], "Reinstalled");
    EXPECT_NE(fresh["installationRecord"], first["installationRecord"]);

    const auto missing = host({"start", "--store", store_, "--app", "A", "--version", "1.4.2",
                               "--installation-file", folder_ / "gone"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_THAT(missing.err, HasSubstr("installation file"));
}

// The launch counts that a store holds, product's and A's, read as a start
// would; the store must open, and be whole.
std::pair<std::int64_t, std::int64_t> countsOf(const std::string& store) {
    const auto settings = SqliteProductSettings::open(store + "/settings.db");
    EXPECT_TRUE(settings->integrityOk());
    const auto transaction = settings->beginTransaction();
    return {transaction->productStore()->getInt64("LaunchCount", -1),
            transaction->applicationStore("A")->getInt64("LaunchCount", -1)};
}

// A usual start with its facts, killed at each of its system calls from its
// first use of the store on: every store opens whole, its counts are those
// of the starts that finished or of one more, never a count of one store
// without the other's, and the next start counts on from there.
TEST_F(LaunchHostFacts, UsualStartKilledAtEachStepLeavesAWholeStore) {
    if (!Testing::strace()) GTEST_SKIP() << "strace is not installed";
    const std::string prepared = folder_ / "prepared";
    const auto usualStart = [](const std::string& store) {
        return Testing::CommandLine{
            kLaunchHost, {"start", "--store", store, "--app", "A", "--version", "1.4.2"}};
    };
    // Two starts: the first creates the store, the second is the one usual
    // start whose log and checkpoint every later start repeats.
    for (int i = 0; i < 2; ++i) {
        const auto made = Testing::run(usualStart(prepared).program, usualStart(prepared).arguments,
                                       folder_.path().string());
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }
    const auto copyOf = [&](const std::string& name) {
        const std::string store = folder_ / name;
        std::filesystem::copy(prepared, store, std::filesystem::copy_options::recursive);
        return store;
    };

    const std::string tracedStore = copyOf("traced");
    Testing::ProcessResult traced;
    const auto calls =
        Testing::traceCalls(usualStart(tracedStore), folder_.path().string(), &traced);
    ASSERT_EQ(traced.exitCode, 0) << traced.err;
    ASSERT_THAT(traced.out, HasSubstr("UsualLaunch"));
    std::size_t first = calls.size();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].name == "execve") continue;  // its arguments name the store
        if (calls[i].line.find(tracedStore) != std::string::npos) {
            first = i;
            break;
        }
    }
    ASSERT_LT(first, calls.size()) << "the trace shows no use of the store";

    int kills = 0;
    int steps = 0;
    for (std::size_t i = first; i < calls.size(); ++i) {
        if (calls[i].name == "exit_group") continue;  // not a call that returns
        SCOPED_TRACE(calls[i].line);
        ++steps;
        const std::string store = copyOf("store" + std::to_string(i));
        const auto killed = Testing::runTampered(usualStart(store),
                                                 Testing::tamperingAt(calls[i], "signal=SIGKILL"),
                                                 folder_.path().string());
        kills += killed.exitCode == -1;
        // Two starts before; this one finished, or may have committed.
        const std::int64_t finished = 2 + (killed.exitCode == 0);
        const auto [product, application] = countsOf(store);
        EXPECT_GE(product, finished);
        EXPECT_LE(product, 3);
        EXPECT_EQ(application, product) << "one store's facts without the other's";
        const auto next =
            start({"start", "--store", store, "--app", "A", "--version", "1.4.2", "--json"});
        EXPECT_EQ(next["productLaunchCount"], product + 1);
        EXPECT_EQ(next["product"], "UsualLaunch");
    }
    // Every step was reached and killed: the runs repeat the traced one.
    std::cout << kills << " of " << steps << " steps killed\n";
    EXPECT_EQ(kills, steps);
}

}  // namespace
}  // namespace Kestrin::App
