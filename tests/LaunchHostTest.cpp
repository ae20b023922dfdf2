// launch-host run as separate processes over one durable store.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <kestrin/services/SqliteSettingsStore.h>

#include "RawSql.h"
#include "support/FileBytes.h"
#include "support/Process.h"
#include "support/TempFolder.h"

namespace Kestrin::App {
namespace {

using testing::HasSubstr;
using Testing::Process;
using Testing::ProcessResult;
using Testing::readFile;
using testing::StartsWith;
using Testing::TempFolder;
using Testing::writeFile;

// The build supplies the path as a macro, so the tests run the program that was built along with
// them.
const std::string kLaunchHost = LAUNCH_HOST_PATH;

// Builds the exact bytes expected on stdout, with fixed key order, no blanks and one closing
// newline. The tests compare whole strings, so any change in the program's JSON layout fails them.
// The names are inserted without escaping, which suffices for launch type names.
std::string json(const char* product, const char* application, bool firstProduct,
                 bool firstApplication) {
    return std::string("{\"product\":\"") + product + "\",\"application\":\"" + application +
           "\",\"firstProductLaunch\":" + (firstProduct ? "true" : "false") +
           ",\"firstApplicationLaunch\":" + (firstApplication ? "true" : "false") + "}\n";
}

class LaunchHost : public testing::Test {
protected:
    ProcessResult host(const std::vector<std::string>& arguments) const {
        return Testing::run(kLaunchHost, arguments, folder_.path().string());
    }

    // A failed ASSERT leaves only this helper. The calling test goes on, and its later
    // expectations then fail too.
    void install(const std::string& dateTime) const {
        const auto result = host({"install", "--store", store_, "--datetime", dateTime});
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }

    std::vector<std::string> startArguments(const std::string& application,
                                            const std::string& version) const {
        return {"start", "--store", store_, "--app", application, "--version", version, "--json"};
    }

    // Uses EXPECT because a function that returns a value cannot contain ASSERT. After a failed
    // start the caller still gets whatever was printed.
    std::string start(const std::string& application, const std::string& version) const {
        const auto result = host(startArguments(application, version));
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return result.out;
    }

    std::string database() const { return store_ + "/settings.db"; }

    // Must stay declared before store_, whose initializer uses it; members are initialized in
    // declaration order.
    TempFolder folder_;
    // Only a path at first: the fixture does not create the folder, so a test can check whether
    // the program did.
    std::string store_ = folder_ / "store";
};

TEST_F(LaunchHost, StartsAcrossProcesses) {
    install("2026-12-01T09:30:00.000000Z");
    EXPECT_EQ(start("A", "1.4.2"), json("JustInstalled", "JustInstalled", true, true));
    EXPECT_EQ(start("A", "1.4.2"), json("UsualLaunch", "UsualLaunch", false, false));
    // B has no record of its own, while the product has been started by A. The product is
    // therefore usual and B alone is new.
    EXPECT_EQ(start("B", "1.4.2"), json("UsualLaunch", "JustInstalled", false, true));
    install("2027-01-05T10:00:00.000000Z");
    // The new install timestamp differs from the copy A's first start recorded. A reinstall at the
    // same version sets neither of the first-launch flags.
    EXPECT_EQ(start("A", "1.4.2"), json("Reinstalled", "Reinstalled", false, false));
    // A's start already recorded the new timestamp for the product, so the product is usual again.
    // B still holds the old copy and finds the reinstall by itself.
    EXPECT_EQ(start("B", "1.4.2"), json("UsualLaunch", "Reinstalled", false, false));
    EXPECT_EQ(start("A", "1.5.0"), json("Updated", "Updated", true, true));
    // A's start moved the product to 1.5.0, but B's record still says 1.4.2. B takes the product's
    // recorded install type, Updated, and counts as a first launch of this version.
    EXPECT_EQ(start("B", "1.5.0"), json("UsualLaunch", "Updated", false, true));
    EXPECT_EQ(start("B", "1.5.0"), json("UsualLaunch", "UsualLaunch", false, false));

    const auto shown = host({"show", "--store", store_});
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_THAT(shown.out, StartsWith("[product]\n"));
    // The 3 is Updated, stored by A's start at 1.5.0. B's two later starts saw a usual product
    // launch and left it in place, as applications that start later still need it.
    EXPECT_THAT(shown.out, HasSubstr("\"ProductInstallType\" = 3\n"));
    EXPECT_THAT(shown.out, HasSubstr("[application A]\n"));
    EXPECT_THAT(shown.out, HasSubstr("[application B]\n"));
}

TEST_F(LaunchHost, PrintsTheLogRecordAndPlainAnswers) {
    // No install came first, so the store has to be created by the start itself, and a missing
    // install timestamp must not prevent JustInstalled. Without --json the answers are plain
    // lines, and the log record goes to stderr, apart from them.
    const auto result = host({"start", "--store", store_, "--app", "A", "--version", "3"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.err, HasSubstr("] LaunchTypeProcessor: product launch type = JustInstalled, "
                                      "application launch type = JustInstalled\n"));
    EXPECT_EQ(result.out,
              "product launch type:      JustInstalled\n"
              "application launch type:  JustInstalled\n"
              "first product launch:     true\n"
              "first application launch: true\n");
}

TEST_F(LaunchHost, ConcurrentFirstStartsTakeTurns) {
    install("2026-12-01T09:30:00.000000Z");
    constexpr int kStarts = 16;
    const auto began = std::chrono::steady_clock::now();
    std::vector<Process> processes;
    for (int i = 0; i < kStarts; ++i) {
        // All processes are launched before the first wait, so their starts overlap. Each uses its
        // own application name, which makes every application new and leaves the product as the
        // only thing they compete for.
        processes.emplace_back(kLaunchHost, startArguments("app" + std::to_string(i), "2.0.1"),
                               folder_.path().string());
    }
    int productFirst = 0;
    int productUsual = 0;
    for (auto& process : processes) {
        // Waiting follows launch order, but which process comes first at the store is left open;
        // the loop only counts the two permitted answers.
        const auto result = process.wait();
        ASSERT_EQ(result.exitCode, 0) << result.err;
        if (result.out == json("JustInstalled", "JustInstalled", true, true)) {
            ++productFirst;
        } else if (result.out == json("UsualLaunch", "JustInstalled", false, true)) {
            ++productUsual;
        } else {
            ADD_FAILURE() << "unexpected answer " << result.out;
        }
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - began);
    // The duration is reported and not checked, so a slow machine does not fail the test.
    RecordProperty("milliseconds_for_16_starts", static_cast<int>(elapsed.count()));
    std::cout << kStarts << " concurrent starts took " << elapsed.count() << " ms\n";

    // Two starts that both read the store before either wrote would both claim the first product
    // launch and make this 2.
    EXPECT_EQ(productFirst, 1);
    EXPECT_EQ(productUsual, kStarts - 1);
    // The local variable hides the method of the same name even within its own initializer, hence
    // this->.
    const auto database = SettingsDatabase::open(this->database());
    EXPECT_TRUE(database->integrityOk());
    EXPECT_EQ(database->applications().size(), static_cast<std::size_t>(kStarts));
}

TEST_F(LaunchHost, BadUsageExitsWithTwoAndCreatesNothing) {
    // In turn: no command, an unknown one, a missing --app, a missing --version, an empty
    // application name, an unknown option and an option without its value.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"start", "--store", store_, "--version", "1"},
        {"start", "--store", store_, "--app", "A"},
        {"start", "--store", store_, "--app", "", "--version", "1"},
        {"start", "--store", store_, "--app", "A", "--version", "1", "--bogus"},
        {"install", "--store", store_, "--datetime"},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const auto result = host(arguments);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_THAT(result.err, StartsWith("launch-host: "));
        EXPECT_THAT(result.err, HasSubstr("Usage:"));
        // The arguments must be checked before the store is opened, since opening would create the
        // folder. The cases share one store path, so a folder left by one would fail the following
        // ones too.
        EXPECT_FALSE(std::filesystem::exists(store_));
    }
}

// One line on stderr naming the path and the cause, exit 1, nothing changed.
void expectRefused(const ProcessResult& result, const std::string& path, const char* cause) {
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, StartsWith("launch-host: "));
    EXPECT_THAT(result.err, HasSubstr(path));
    EXPECT_THAT(result.err, HasSubstr(cause));
    // Counting newlines proves that the message is a single line and that neither usage text nor a
    // log record follows it.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
}

TEST_F(LaunchHost, UnusableStoresAreNamedAndLeftAsTheyWere) {
    const std::string file = folder_ / "a-file";
    writeFile(file, "not a folder");
    const std::string garbage = folder_ / "garbage";
    std::filesystem::create_directory(garbage);
    // Long enough to be read as a file with content, but without the header of an SQLite database.
    writeFile(garbage + "/settings.db", std::string(5000, '\x01'));
    const std::string foreign = folder_ / "foreign";
    std::filesystem::create_directory(foreign);
    // A valid SQLite database with someone else's table, so the refusal has to come from looking
    // at the contents and not from a failed open.
    Testing::rawSql(foreign + "/settings.db", "CREATE TABLE t (x); INSERT INTO t VALUES (1);");
    const std::string newer = folder_ / "newer";
    // Writing through the library first gives a genuine store of the current schema. Only its
    // version number is then raised, so nothing else can cause the refusal.
    SettingsDatabase::open(newer + "/settings.db")->productStore()->setString("DateTime", "x");
    Testing::rawSql(newer + "/settings.db", "PRAGMA user_version = 9;");

    struct Case {
        std::string store;
        // The path the message must name: the database inside the store, except in the first case,
        // where the store path itself is a file.
        std::string path;
        const char* cause;
    };
    const Case cases[] = {
        {file, file, "is not a folder"},
        {garbage, garbage + "/settings.db", "not a settings database"},
        {foreign, foreign + "/settings.db", "not a settings database of ours"},
        {newer, newer + "/settings.db", "newer schema (9)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.store);
        const std::string before = readFile(c.path);
        for (const char* command : {"start", "install"}) {
            std::vector<std::string> arguments = {command, "--store", c.store};
            // Only start needs further arguments. An install without --datetime is valid usage, so
            // it too must reach the store and exit with 1 rather than 2.
            if (std::string(command) == "start") {
                arguments.insert(arguments.end(), {"--app", "A", "--version", "1"});
            }
            expectRefused(host(arguments), c.path, c.cause);
            // Compared after each command, so a change made by start is not put down to install.
            EXPECT_EQ(readFile(c.path), before);
        }
    }
}

// As root the folder's permissions do not apply, so the program then runs
// as an unprivileged user, where the system allows it.
TEST_F(LaunchHost, ReadOnlyFolderIsRefused) {
    const std::string readOnly = folder_ / "read-only";
    std::filesystem::create_directory(readOnly);
    std::vector<std::string> arguments = {"start", "--store",   readOnly, "--app",
                                          "A",     "--version", "1"};
    std::string program = kLaunchHost;
    if (::geteuid() == 0) {
        // A trial run with /bin/true shows whether the tool exists and may change the user here;
        // some containers forbid it. Without it the test is skipped, because root could write to
        // the folder anyway.
        if (!std::filesystem::exists("/usr/bin/setpriv") ||
            Testing::run("/usr/bin/setpriv",
                         {"--reuid=65534", "--regid=65534", "--clear-groups", "/bin/true"},
                         folder_.path().string())
                    .exitCode != 0) {
            GTEST_SKIP() << "running as root without a way to drop privileges";
        }
        // The unprivileged user must be able to pass through the temporary folder, or the refusal
        // would come from there and not from the read-only folder.
        std::filesystem::permissions(folder_.path(), std::filesystem::perms::all);
        // Root stays the owner, so user 65534 falls under the rights for others: it may list and
        // enter the folder but not create a database in it.
        std::filesystem::permissions(
            readOnly, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                          std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                          std::filesystem::perms::others_exec);
        // The options and the program's path go in front, so setpriv receives its own options
        // first, then launch-host with its unchanged arguments.
        arguments.insert(arguments.begin(),
                         {"--reuid=65534", "--regid=65534", "--clear-groups", kLaunchHost});
        program = "/usr/bin/setpriv";
    } else {
        std::filesystem::permissions(
            readOnly, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    }

    expectRefused(Testing::run(program, arguments, folder_.path().string()), readOnly,
                  "Permission denied");
    EXPECT_TRUE(std::filesystem::is_empty(readOnly));
}

// Starts killed at random moments never damage the database, and each start
// is recorded wholly or not at all.
TEST_F(LaunchHost, KilledStartsLeaveWholeRecords) {
    // This install and the warm-up start settle the product before any kill. Each later start at
    // 1.0.0 then finds a usual product launch, and only its own application record is in question.
    install("2026-12-01T09:30:00.000000Z");
    const auto began = std::chrono::steady_clock::now();
    start("warm-up", "1.0.0");
    // The clock started after the install, so this is the length of one complete start, process
    // creation included.
    const auto oneStart = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - began);
    std::mt19937 random(42);
    // Delays run up to one and a half times a full start, so kills can land before, during and
    // after the commit. If a start took 20000 microseconds, the range would be 0 to 30000. The
    // fixed seed repeats the delays on the same standard library, though not where each kill
    // lands.
    std::uniform_int_distribution<long> delay(0, oneStart.count() * 3 / 2);

    constexpr int kRounds = 300;
    for (int round = 0; round < kRounds; ++round) {
        Process process(kLaunchHost, startArguments("k" + std::to_string(round), "1.0.0"),
                        folder_.path().string());
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        ::kill(process.pid(), SIGKILL);
        // Reaps the process before the next round. Until then its pid cannot be reused, so the
        // kill above is harmless even when the start has already finished.
        process.wait();
    }

    const auto database = SettingsDatabase::open(this->database());
    ASSERT_TRUE(database->integrityOk());
    int recorded = 0;
    for (int round = 0; round < kRounds; ++round) {
        const std::string name = "k" + std::to_string(round);
        const auto entries = database->applicationStore(name)->entries();
        // A start writes five entries for its application. Any count between none and five would
        // mean that part of a record was committed without the rest.
        ASSERT_TRUE(entries.empty() || entries.size() == 5) << name << " is partly recorded";
        recorded += !entries.empty();
        // Every thirtieth name is started again, ten in all, to show that the store still works
        // after the kills. The entries were read before this start, so they tell which answer is
        // due: none means the application is new, five mean a usual launch.
        if (round % 30 == 0) {
            EXPECT_EQ(start(name, "1.0.0"), entries.empty()
                                                ? json("UsualLaunch", "JustInstalled", false, true)
                                                : json("UsualLaunch", "UsualLaunch", false, false));
        }
    }
    // How many starts beat the kill depends on timing, so the number is reported and not checked.
    std::cout << recorded << " of " << kRounds << " killed starts had committed\n";
    RecordProperty("committed_before_kill", recorded);
}

}  // namespace
}  // namespace Kestrin::App
