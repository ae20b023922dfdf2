// The durable stores under hostile conditions: files that are not ours with
// logs beside them, links, hostile umasks, paths too long, damage, a lock that
// is never released, and many first starts at once.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <kestrin/services/SqliteProductSettings.h>

#include "services/sqlite/SqliteTesting.h"
#include "support/FileBytes.h"
#include "support/Process.h"
#include "support/RawSql.h"
#include "support/TempFolder.h"

namespace Kestrin::App {
namespace {

using Kestrin::Testing::readFile;
using Kestrin::Testing::TempFolder;
using Kestrin::Testing::writeFile;
using Testing::copyDatabase;
using testing::ElementsAre;
using Testing::expectRefused;
using Testing::failIfMissing;
using testing::HasSubstr;
using Testing::listing;
using testing::MatchesRegex;
using Testing::readOnly;
using Testing::snapshot;
using Testing::writeStores;
using Reason = StoreError::Reason;

void writeDateTime(const std::string& path) {
    writeStores(path, [](ISettingsTransaction& transaction) {
        transaction.productStore()->setString("DateTime", "x");
    });
}

TEST(HostileStore, RefusedFilesAndTheirLogsStayByteIdentical) {
    TempFolder folder;
    const std::string scratch = folder / "scratch.db";

    // A foreign database whose last changes are still in its write-ahead log.
    const std::string foreignWal = folder / "foreign-wal.db";
    {
        Kestrin::Testing::RawConnection writer(scratch);
        writer.run(
            "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
            "CREATE TABLE t (x); INSERT INTO t VALUES (randomblob(20000));");
        copyDatabase(scratch, foreignWal);
    }
    // A foreign database with a hot rollback journal.
    const std::string foreignJournal = folder / "foreign-journal.db";
    std::filesystem::remove(scratch);
    Testing::makeForeignWithHotJournal(scratch, foreignJournal);
    ASSERT_TRUE(std::filesystem::exists(foreignWal + "-wal"));
    ASSERT_TRUE(std::filesystem::exists(foreignJournal + "-journal"));
    // One of ours whose newer schema is only in its write-ahead log.
    const std::string newer = folder / "newer.db";
    writeDateTime(newer);
    {
        Kestrin::Testing::RawConnection writer(newer);
        writer.run("PRAGMA wal_autocheckpoint=0; PRAGMA user_version=9;");
        copyDatabase(newer, folder / "newer-copy.db");
    }
    const std::string newerWal = folder / "newer-copy.db";

    // A reader makes no shared memory, without which a write-ahead log cannot be read:
    // the newer schema in the copy's write-ahead log is then never seen.
    struct Case {
        std::string path;
        Reason reason;
        const char* cause;
        Reason readerReason;
        const char* readerCause;
    };
    const Case cases[] = {
        {foreignWal, Reason::NotOurs, "not a settings database of ours", Reason::NotOurs,
         "not a settings database of ours"},
        {foreignJournal, Reason::NotOurs, "not a settings database of ours", Reason::NotOurs,
         "not a settings database of ours"},
        {newerWal, Reason::NewerSchema, "newer schema (9)", Reason::InputOutput,
         "its write-ahead log holds commits"},
    };
    for (const auto& c : cases) {
        for (const auto& options : {OpenOptions(), readOnly()}) {
            const bool reader = options.access == OpenOptions::Access::ReadOnly;
            SCOPED_TRACE(c.path + (reader ? " read-only" : " read-write"));
            const auto before = snapshot(c.path);
            expectRefused(c.path, options, reader ? c.readerReason : c.reason,
                          reader ? c.readerCause : c.cause);
            EXPECT_EQ(snapshot(c.path), before);
        }
    }
}

TEST(HostileStore, ModesIgnoreTheUmask) {
    TempFolder folder;
    const std::string path = folder / "a/b/settings.db";
    const mode_t previous = ::umask(0277);
    std::shared_ptr<SqliteProductSettings> settings;
    std::unique_ptr<ISettingsTransaction> transaction;
    try {
        settings = SqliteProductSettings::open(path);
        transaction = settings->beginTransaction();
        transaction->productStore()->setString("DateTime", "x");
        transaction->commit();
    } catch (...) {
        ::umask(previous);
        throw;
    }
    ::umask(previous);

    auto mode = [](const std::string& file) {
        struct stat info {};
        return ::stat(file.c_str(), &info) == 0 ? info.st_mode & 07777 : 07777;
    };
    EXPECT_EQ(mode(folder / "a"), 0700u);
    EXPECT_EQ(mode(folder / "a/b"), 0700u);
    for (const char* suffix : {"", "-wal", "-shm"}) {
        SCOPED_TRACE(suffix);
        EXPECT_EQ(mode(path + suffix), 0600u);
    }
}

TEST(HostileStore, SymlinkedDatabaseIsRefused) {
    TempFolder folder;
    const std::string victim = folder / "victim";
    writeFile(victim, "another file");
    const std::string linked = folder / "linked.db";
    std::filesystem::create_symlink(victim, linked);
    const std::string dangling = folder / "dangling.db";
    std::filesystem::create_symlink(folder / "nowhere", dangling);

    for (const auto& options : {OpenOptions(), readOnly()}) {
        expectRefused(linked, options, Reason::RefusedForSafety, "symbolic link");
        expectRefused(dangling, options, Reason::RefusedForSafety, "symbolic link");
    }
    EXPECT_EQ(readFile(victim), "another file");
    EXPECT_FALSE(std::filesystem::exists(folder / "nowhere"));
}

TEST(HostileStore, PathsTooLongCreateNothing) {
    TempFolder folder;
    const std::string deep =
        folder / (std::string(100, 'd') + "/" + std::string(100, 'e') + "/" +
                  std::string(100, 'f') + "/" + std::string(200, 'g') + "/settings.db");
    const std::string longName = folder / ("x/" + std::string(250, 'n') + ".db");
    expectRefused(deep, {}, Reason::InputOutput, "too long");
    expectRefused(longName, {}, Reason::InputOutput, "too long");
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST(HostileStore, OpeningThatFailsLeavesNothingBehind) {
    TempFolder folder;
    // A folder that appears between the check and SQLite's own open cannot
    // be forced portably; a store whose schema cannot be read can.
    const std::string path = folder / "new/settings.db";
    expectRefused(path, failIfMissing(), Reason::NotFound, "No such file");
    expectRefused(path, readOnly(), Reason::NotFound, "No such file");
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST(HostileStore, LockHeldElsewhereFailsAfterTheBusyTimeout) {
    TempFolder folder;
    const std::string path = folder / "settings.db";
    writeDateTime(path);
    OpenOptions options;
    options.busyTimeout = std::chrono::milliseconds(300);
    const auto settings = SqliteProductSettings::open(path, options);
    Kestrin::Testing::RawConnection holder(path);
    holder.run("BEGIN IMMEDIATE");

    const auto began = std::chrono::steady_clock::now();
    try {
        settings->beginTransaction();
        ADD_FAILURE() << "took the lock that another connection holds";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.reason(), Reason::Busy);
        EXPECT_EQ(error.location(), path);
        // The time it actually waited, which cannot fall short of the timeout.
        EXPECT_THAT(error.cause(), MatchesRegex("another process holds the database \\(waited "
                                                "(3[0-9][0-9]|[4-9][0-9][0-9]|[0-9]{4}) ms\\)"));
    }
    const auto waited = std::chrono::steady_clock::now() - began;
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    EXPECT_LT(waited, std::chrono::seconds(10));
    holder.run("COMMIT");
}

// The same through launch-host, whose --busy-timeout sets the wait.
TEST(HostileStore, StartOnAHeldStoreGivesUpSayingWhy) {
    TempFolder folder;
    const std::string store = folder / "store";
    writeDateTime(store + "/settings.db");
    Kestrin::Testing::RawConnection holder(store + "/settings.db");
    holder.run("BEGIN IMMEDIATE");

    const auto result = Kestrin::Testing::run(
        LAUNCH_HOST_PATH,
        {"start", "--store", store, "--app", "A", "--version", "1", "--busy-timeout", "200"},
        folder.path().string());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err,
                MatchesRegex("launch-host: " + store +
                             "/settings.db: another process holds the database \\(waited "
                             "(2[0-9][0-9]|[3-9][0-9][0-9]|[0-9]{4}) ms\\)\n"));
    holder.run("COMMIT");
}

TEST(HostileStore, ReadOnlyOpenWritesNothing) {
    TempFolder folder;
    // A file being created by someone else: no schema is added to it.
    const std::string empty = folder / "empty.db";
    writeFile(empty, "");
    const auto emptySettings = SqliteProductSettings::open(empty, readOnly());
    EXPECT_THAT(listing(*emptySettings), ElementsAre());
    EXPECT_THAT(emptySettings->applications(), ElementsAre());
    EXPECT_EQ(emptySettings->beginTransaction()->productStore()->getString("DateTime", "none"),
              "none");
    EXPECT_EQ(readFile(empty), "");

    // A store in a rollback journal stays in it.
    const std::string store = folder / "store.db";
    writeDateTime(store);
    Kestrin::Testing::rawSql(store, "PRAGMA journal_mode=DELETE");
    const std::string before = readFile(store);
    EXPECT_THAT(listing(*SqliteProductSettings::open(store, readOnly())),
                ElementsAre("<product> DateTime text 'x'"));
    EXPECT_EQ(readFile(store), before);
    EXPECT_FALSE(std::filesystem::exists(store + "-wal"));
}

TEST(HostileStore, ListingShowsWhatIsStoredAsItIs) {
    TempFolder folder;
    const std::string path = folder / "settings.db";
    writeStores(path, [](ISettingsTransaction& transaction) {
        transaction.productStore()->setInt("ProductInstallType", 3);
        transaction.applicationStore("B")->setString("IsRun", "true");
        transaction.applicationStore("A")->setInt64("wide", -5);
        transaction.applicationStore("A")->setBool("flag", true);
    });
    // Kinds of no known name, and values whose form is not their kind's.
    Kestrin::Testing::rawSql(
        path,
        "INSERT INTO settings VALUES (CAST('product' AS BLOB), CAST('odd' AS BLOB), 9, 2.5);"
        "INSERT INTO settings VALUES (CAST('product' AS BLOB), CAST('mixed' AS BLOB), 1, 'text');"
        "INSERT INTO settings VALUES (CAST('product' AS BLOB), CAST('two' AS BLOB), 3, 2);"
        "INSERT INTO settings VALUES (CAST('product' AS BLOB), CAST('nothing' AS BLOB), 0, NULL);"
        "INSERT INTO settings VALUES (CAST('product' AS BLOB), CAST('real64' AS BLOB), 2, 1.5);");

    const auto settings = SqliteProductSettings::open(path, readOnly());
    EXPECT_THAT(listing(*settings),
                ElementsAre("<product> ProductInstallType int32 3",
                            "<product> mixed int32 'text' stored-as-text",
                            "<product> nothing text null stored-as-null",
                            "<product> odd 9? 2.500000 stored-as-real",
                            "<product> real64 int64 1.500000 stored-as-real",
                            "<product> two bool 2 stored-as-integer", "A flag bool true",
                            "A wide int64 -5 wide", "B IsRun text 'true'"));
    EXPECT_THAT(listing(*settings, "A"),
                ElementsAre("<product> ProductInstallType int32 3",
                            "<product> mixed int32 'text' stored-as-text",
                            "<product> nothing text null stored-as-null",
                            "<product> odd 9? 2.500000 stored-as-real",
                            "<product> real64 int64 1.500000 stored-as-real",
                            "<product> two bool 2 stored-as-integer", "A flag bool true",
                            "A wide int64 -5 wide"));
    EXPECT_THAT(settings->applications(), ElementsAre("A", "B"));
}

// A start on a full file system fails with the cause in words, and a store
// that cannot be created there leaves nothing behind. The small file system
// is mounted in a namespace of the test's own.
TEST(HostileStore, FullDiskIsNamed) {
    TempFolder folder;
    if (Kestrin::Testing::run("/usr/bin/unshare", {"-rm", "/bin/true"}, folder.path().string())
            .exitCode != 0) {
        GTEST_SKIP() << "no mount namespace for a small file system here";
    }
    const std::string script =
        "mount -t tmpfs -o size=256k tmpfs \"$0\" || exit 97\n"
        "\"$1\" install --store \"$0/store\" >/dev/null || exit 98\n"
        "dd if=/dev/zero of=\"$0/filler\" bs=4k 2>/dev/null\n"
        "\"$1\" start --store \"$0/store\" --app A --version 1 >/dev/null\n"
        "echo \"existing $?\"\n"
        "\"$1\" start --store \"$0/new/deeper\" --app A --version 1 >/dev/null\n"
        "echo \"new $?\"\n"
        "ls \"$0\"\n";
    std::filesystem::create_directory(folder / "small");
    const auto result = Kestrin::Testing::run(
        "/usr/bin/unshare", {"-rm", "/bin/sh", "-c", script, folder / "small", LAUNCH_HOST_PATH},
        folder.path().string());
    if (result.exitCode == 97) GTEST_SKIP() << "cannot mount a small file system here";
    EXPECT_EQ(result.out, "existing 1\nnew 1\nfiller\nstore\n");
    // The existing store's write-ahead log and shared memory are kept from the install,
    // so its start decides, and logs that, before its commit fails.
    const auto lines = testing::Matches(testing::HasSubstr("disk full"));
    std::size_t begin = 0;
    int errors = 0;
    while (begin < result.err.size()) {
        const auto end = result.err.find('\n', begin);
        const std::string line = result.err.substr(begin, end - begin);
        begin = end == std::string::npos ? result.err.size() : end + 1;
        if (line.find("LaunchTypeProcessor: ") != std::string::npos) continue;
        EXPECT_TRUE(lines(line)) << line;
        ++errors;
    }
    EXPECT_EQ(errors, 2) << result.err;
    EXPECT_THAT(result.err, HasSubstr("/store/settings.db: disk full"));
    EXPECT_THAT(result.err, HasSubstr("/new/deeper/settings.db: disk full"));
}

// Many first starts at once on a store that does not exist yet: each takes
// its turn, and exactly one finds the product just installed.
TEST(HostileStore, ConcurrentFirstUseOfAMissingStore) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        TempFolder folder;
        const std::string store = folder / "deep/store";
        constexpr int kStarts = 48;
        std::vector<Kestrin::Testing::Process> processes;
        for (int i = 0; i < kStarts; ++i) {
            processes.emplace_back(
                LAUNCH_HOST_PATH,
                std::vector<std::string>{"start", "--store", store, "--app",
                                         "app" + std::to_string(i), "--version", "2.0.1", "--json"},
                folder.path().string());
        }
        int productFirst = 0;
        for (auto& process : processes) {
            const auto result = process.wait();
            EXPECT_EQ(result.exitCode, 0) << result.err;
            productFirst += result.out.rfind("{\"product\":\"JustInstalled\"", 0) == 0;
        }
        EXPECT_EQ(productFirst, 1);
        const auto settings = SqliteProductSettings::open(store + "/settings.db");
        EXPECT_TRUE(settings->integrityOk());
        EXPECT_EQ(settings->applications().size(), static_cast<std::size_t>(kStarts));
    }
}

// A process's locks on a file are dropped when any descriptor of that file
// in it is closed. A store opened and closed beside a long-lived one (a
// host's, while another of its threads starts) must leave the long-lived
// one's locks in place: otherwise the next process to close takes itself
// for the store's last user and removes the write-ahead log under the
// long-lived store, whose later commits then reach no one.
TEST(HostileStore, AStoreOpenedAgainInTheProcessKeepsTheFirstOnesCommits) {
    TempFolder folder;
    const std::string store = folder / "store";
    const std::string path = store + "/settings.db";
    writeStores(path, [](ISettingsTransaction& transaction) {
        transaction.productStore()->setString("DateTime", "installed");
    });
    const auto kept = SqliteProductSettings::open(path);
    SqliteProductSettings::open(path);
    const auto other = Kestrin::Testing::run(
        LAUNCH_HOST_PATH, {"start", "--store", store, "--app", "B", "--version", "1.0"},
        folder.path().string());
    ASSERT_EQ(other.exitCode, 0) << other.err;
    {
        const auto transaction = kept->beginTransaction();
        EXPECT_EQ(transaction->applicationStore("B")->getString("IsRun", "missing"), "true");
        transaction->productStore()->setString("Later", "kept");
        transaction->commit();
    }
    const auto shown = Kestrin::Testing::run(LAUNCH_HOST_PATH, {"show", "--store", store, "--json"},
                                             folder.path().string());
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_THAT(shown.out, HasSubstr("\"Later\""));
}

// A child of fork() has its parent's files but not SQLite's locks on them:
// it may not use the store it inherited. Opening the same file again closes
// the inherited connection in the child's memory first, and the inherited
// store stays refused; destroying it then leaves the parent's store as it
// was. The child's commits through the store it opened anew stay.
TEST(HostileStore, AChildOfForkOpensTheStoreAnew) {
    TempFolder folder;
    const std::string store = folder / "store";
    const std::string path = store + "/settings.db";
    auto inherited = SqliteProductSettings::open(path);
    writeStores(path, [](ISettingsTransaction& transaction) {
        transaction.productStore()->setString("Parent", "before");
    });
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        const auto refused = [](const std::function<void()>& use) {
            try {
                use();
                return false;
            } catch (const StoreError& error) {
                return error.reason() == StoreError::Reason::InputOutput &&
                       error.cause().find("forked") != std::string::npos;
            }
        };
        int failures = 0;
        if (!refused([&] { inherited->beginTransaction(); })) failures |= 1;
        if (!refused([&] { inherited->applications(); })) failures |= 2;
        try {
            SqliteProductSettings::open(path);
        } catch (const std::exception&) {
            failures |= 4;
        }
        if (!refused([&] { inherited->applications(); })) failures |= 16;
        inherited.reset();
        try {
            writeStores(path, [](ISettingsTransaction& transaction) {
                transaction.applicationStore("Child")->setString("IsRun", "true");
            });
        } catch (const std::exception&) {
            failures |= 8;
        }
        ::_exit(failures);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: used inherited, 2: listed inherited, "
                                         "4: could not open beside it, 8: could not open anew, "
                                         "16: used inherited after opening anew";
    writeStores(path, [](ISettingsTransaction& transaction) {
        transaction.productStore()->setString("Parent", "after");
    });
    EXPECT_THAT(inherited->applications(), ElementsAre("Child"));
    inherited.reset();
    const auto shown = Kestrin::Testing::run(LAUNCH_HOST_PATH, {"show", "--store", store, "--json"},
                                             folder.path().string());
    EXPECT_THAT(shown.out, HasSubstr("\"Child\""));
    EXPECT_THAT(shown.out, HasSubstr("\"after\""));
}

// A child that inherited a store inside a write transaction closes it only
// while no writer is at work on the write-ahead log: while its parent's transaction is
// open, the child's opening waits up to its busy timeout and says why; once
// the parent has committed, the child opens the store, and both commits
// stay.
TEST(HostileStore, AChildClosesAnInheritedTransactionOnlyWhileNoOneWrites) {
    TempFolder folder;
    const std::string path = folder / "settings.db";
    auto held = SqliteProductSettings::open(path);
    auto transaction = held->beginTransaction();
    transaction->productStore()->setString("Parent", "committed");
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        int failures = 0;
        OpenOptions impatient;
        impatient.busyTimeout = std::chrono::milliseconds(200);
        try {
            SqliteProductSettings::open(path, impatient);
            failures |= 1;
        } catch (const StoreError& error) {
            if (error.reason() != StoreError::Reason::Busy ||
                error.cause().find("fork()") == std::string::npos) {
                failures |= 2;
            }
        }
        OpenOptions patient;
        patient.busyTimeout = std::chrono::milliseconds(20000);
        try {
            const auto own = SqliteProductSettings::open(path, patient);
            const auto mine = own->beginTransaction();
            mine->applicationStore("Child")->setString("IsRun", "true");
            mine->commit();
        } catch (const std::exception&) {
            failures |= 4;
        }
        ::_exit(failures);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    transaction->commit();
    transaction.reset();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: closed it while the parent wrote, 2: not busy, or not saying why, "
           "4: could not open once the parent had committed";
    held.reset();
    EXPECT_THAT(listing(*SqliteProductSettings::open(path)),
                ElementsAre("<product> Parent text 'committed'", "Child IsRun text 'true'"));
}

// A transaction writes nothing to the write-ahead log before it commits, however much
// it writes: a child of fork() that inherited it open can then roll it back
// in its own memory and leave the write-ahead log, which its parent goes on writing,
// alone.
TEST(HostileStore, AnOpenTransactionWritesNothingToTheLog) {
    TempFolder folder;
    const std::string path = folder / "settings.db";
    writeDateTime(path);
    const auto settings = SqliteProductSettings::open(path);
    const auto before = std::filesystem::file_size(path + "-wal");
    const auto transaction = settings->beginTransaction();
    // Far more than SQLite's page cache holds (2 MiB unless set otherwise).
    for (int i = 0; i < 64; ++i) {
        transaction->productStore()->setString("Big " + std::to_string(i),
                                               std::string(100000, 'x'));
    }
    EXPECT_EQ(std::filesystem::file_size(path + "-wal"), before);
    transaction->commit();
    EXPECT_GT(std::filesystem::file_size(path + "-wal"), before + 64 * 100000);
}

}  // namespace
}  // namespace Kestrin::App
