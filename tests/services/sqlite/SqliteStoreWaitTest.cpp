// How the SQLite store waits for locks: a creation that meets a transient
// lock failure waits it out as every other opening does, a busy timeout
// too long for an int still waits, and a busy message says how long the
// store actually waited.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <kestrin/services/SqliteProductSettings.h>

#include "services/sqlite/SqliteTesting.h"
#include "support/Process.h"
#include "support/RawSql.h"
#include "support/SystemCallTrace.h"
#include "support/TempFolder.h"

namespace Kestrin::App {
namespace {

using Kestrin::Testing::CommandLine;
using Kestrin::Testing::TempFolder;
using Kestrin::Testing::TracedCall;
using std::chrono::milliseconds;
using testing::HasSubstr;
using testing::IsEmpty;

CommandLine firstStart(const std::string& store, const std::string& busyTimeout = "30000") {
    return {
        LAUNCH_HOST_PATH,
        {"start", "--store", store, "--app", "A", "--version", "1", "--busy-timeout", busyTimeout}};
}

milliseconds since(std::chrono::steady_clock::time_point began) {
    return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - began);
}

// The wait that a busy message states, or -1 when it states none.
long long statedWait(const std::string& message) {
    std::smatch match;
    if (!std::regex_search(message, match, std::regex("holds the database \\(waited (\\d+) ms\\)")))
        return -1;
    return std::stoll(match[1]);
}

bool hasCreatorFiles(const std::string& folder) {
    std::error_code missing;
    for (const auto& entry : std::filesystem::directory_iterator(folder, missing)) {
        if (entry.path().filename().string().find(".creating-") != std::string::npos) return true;
    }
    return false;
}

// The lock requests of a first start's creation, made on its private file
// before it is moved into place. Releases are left out, and so are returns
// from an exclusive lock to a shared one, which cannot meet another
// process's lock and whose failure SQLite reports as an I/O error: a
// shared lock is taken by a read lock of the pending byte, then of the
// shared range; a read lock of that range without the first is a return.
std::vector<TracedCall> creationLocks(const TempFolder& folder) {
    const auto calls = Kestrin::Testing::traceCalls(firstStart(folder / "traced"), folder.path());
    const auto locks = [](const TracedCall& call, const char* what) {
        return call.name == "fcntl" && call.line.find("F_SETLK") != std::string::npos &&
               call.line.find(what) != std::string::npos;
    };
    std::vector<TracedCall> requests;
    bool creating = false;
    const TracedCall* previous = nullptr;
    for (const auto& call : calls) {
        if (call.name == "renameat2" || call.name == "linkat") break;
        if (call.line.find(".creating-") != std::string::npos) creating = true;
        if (!creating || !locks(call, "l_type=")) continue;
        const bool request = !locks(call, "F_UNLCK");
        const bool sharedRange = locks(call, "F_RDLCK") && locks(call, "l_start=1073741826,");
        const bool afterPending =
            previous && locks(*previous, "F_RDLCK") && locks(*previous, "l_start=1073741824,");
        if (request && (!sharedRange || afterPending)) requests.push_back(call);
        previous = &call;
    }
    return requests;
}

// Failures of a lock request that pass: another process's lock, a lock
// table full for a moment, a signal.
class TransientLockFailure : public testing::TestWithParam<const char*> {};

TEST_P(TransientLockFailure, WhileCreatingIsWaitedOut) {
    if (!Kestrin::Testing::strace()) GTEST_SKIP() << "strace is not installed";
    TempFolder folder;
    const auto locks = creationLocks(folder);
    ASSERT_FALSE(locks.empty()) << "the trace shows no lock of a creation";
    for (std::size_t i = 0; i < locks.size(); ++i) {
        SCOPED_TRACE(locks[i].line);
        const std::string store = folder / ("store" + std::to_string(i));
        const auto began = std::chrono::steady_clock::now();
        const auto result = Kestrin::Testing::runTampered(
            firstStart(store),
            Kestrin::Testing::tamperingAt(locks[i], std::string("error=") + GetParam()),
            folder.path());
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_THAT(result.out, HasSubstr("product launch type:      JustInstalled\n"));
        EXPECT_LT(since(began), milliseconds(10000));
        EXPECT_FALSE(hasCreatorFiles(store));
    }
}

INSTANTIATE_TEST_SUITE_P(SqliteStoreWait, TransientLockFailure,
                         testing::Values("EAGAIN", "ENOLCK", "EINTR"));

// A creation whose lock never comes waits out its busy timeout, and says
// how long it waited: no less than the timeout, no more than it took.
TEST(SqliteStoreWait, CreationThatNeverGetsItsLockSaysHowLongItWaited) {
    if (!Kestrin::Testing::strace()) GTEST_SKIP() << "strace is not installed";
    TempFolder folder;
    const auto locks = creationLocks(folder);
    ASSERT_FALSE(locks.empty()) << "the trace shows no lock of a creation";
    const std::string store = folder / "store";
    const auto began = std::chrono::steady_clock::now();
    const auto result = Kestrin::Testing::runTampered(
        firstStart(store, "200"), Kestrin::Testing::tamperingAt(locks[0], "error=EAGAIN", true),
        folder.path());
    const auto took = since(began);
    EXPECT_EQ(result.exitCode, 1);
    const long long waited = statedWait(result.err);
    EXPECT_GE(waited, 200) << result.err;
    EXPECT_LE(waited, took.count()) << result.err;
    EXPECT_FALSE(hasCreatorFiles(store));
}

// Timeouts past INT_MAX milliseconds, which the C interface and Python
// accept up to 0xFFFFFFFF: the start waits for a store held for a moment.
class LongBusyTimeout : public testing::TestWithParam<std::int64_t> {};

TEST_P(LongBusyTimeout, StillWaits) {
    TempFolder folder;
    const std::string path = folder / "settings.db";
    Testing::writeStores(path, [](ISettingsTransaction&) {});
    OpenOptions options;
    options.busyTimeout = milliseconds(GetParam());
    const auto settings = SqliteProductSettings::open(path, options);
    Kestrin::Testing::RawConnection holder(path);
    holder.run("BEGIN IMMEDIATE");
    std::thread release([&] {
        std::this_thread::sleep_for(milliseconds(300));
        holder.run("COMMIT");
    });
    const auto began = std::chrono::steady_clock::now();
    try {
        settings->beginTransaction()->commit();
    } catch (const StoreError& error) {
        ADD_FAILURE() << "gave up: " << error.what();
    }
    EXPECT_GE(since(began), milliseconds(250));
    release.join();
}

INSTANTIATE_TEST_SUITE_P(SqliteStoreWait, LongBusyTimeout,
                         testing::Values(std::int64_t{1} << 31, std::int64_t{3000000000},
                                         std::int64_t{0xFFFFFFFF}, std::int64_t{1} << 62));

// The time waited is the operation's own: a wait that ended well earlier
// is not counted into a later one's.
TEST(SqliteStoreWait, BusyMessageStatesThisOperationsWait) {
    TempFolder folder;
    const std::string path = folder / "settings.db";
    Testing::writeStores(path, [](ISettingsTransaction&) {});
    OpenOptions options;
    options.busyTimeout = milliseconds(400);
    const auto settings = SqliteProductSettings::open(path, options);
    Kestrin::Testing::RawConnection holder(path);
    holder.run("BEGIN IMMEDIATE");
    std::thread release([&] {
        std::this_thread::sleep_for(milliseconds(200));
        holder.run("COMMIT");
    });
    settings->beginTransaction()->commit();
    release.join();

    holder.run("BEGIN IMMEDIATE");
    const auto began = std::chrono::steady_clock::now();
    try {
        settings->beginTransaction();
        ADD_FAILURE() << "took the lock that another connection holds";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.reason(), StoreError::Reason::Busy);
        const long long waited = statedWait(error.cause());
        EXPECT_GE(waited, 400) << error.cause();
        EXPECT_LE(waited, since(began).count()) << error.cause();
    }
    holder.run("COMMIT");
}

}  // namespace
}  // namespace Kestrin::App
