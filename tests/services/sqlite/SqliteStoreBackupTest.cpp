// Backups and restores of a store: a backup holds the commits that are still
// in the write-ahead log, which a copy of the database file alone misses; it
// never replaces nor follows what is at its name; a restore replaces the
// content in one commit of the store's own write-ahead log, which the frames before it
// cannot undo, and refuses whatever is not a whole store of ours. A write-ahead log left
// beside a file copied in by hand is another matter: SQLite applies it.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kestrin/services/SqliteProductSettings.h>

#include "services/sqlite/SqliteTesting.h"
#include "support/FileBytes.h"
#include "support/RawSql.h"
#include "support/StoreOptions.h"
#include "support/TempFolder.h"

namespace Kestrin::App {
namespace {

using Kestrin::Testing::readFile;
using Kestrin::Testing::TempFolder;
using Kestrin::Testing::writeFile;
using Reason = StoreError::Reason;

const char* const kCount = "LaunchCount";

// A start that records a launch type: its commit waits for the disk, and
// the last close moves it into the file.
void recordedStart(const std::string& path, const std::string& version) {
    Testing::writeStores(path, [&](ISettingsTransaction& transaction) {
        transaction.productStore()->setString("Version", version);
        transaction.productStore()->setInt64(kCount, 1);
    });
}

// Usual starts: each counts and commits without waiting for the disk, and
// their frames stay in the write-ahead log across closes, below its close limit.
void usualStarts(const std::string& path, int count) {
    for (int start = 0; start < count; ++start) {
        const auto settings = SqliteProductSettings::open(path);
        const auto transaction = settings->beginTransaction();
        const auto product = transaction->productStore();
        product->setInt64(kCount, product->getInt64(kCount, 0) + 1);
        transaction->commitWithoutFlush();
    }
}

// Read-only unless told otherwise, so that a backup gets nothing beside it.
std::int64_t countIn(const std::string& path, const OpenOptions& options = Testing::readOnly()) {
    const auto settings = SqliteProductSettings::open(path, options);
    const auto transaction = settings->beginTransaction();
    return transaction->productStore()->getInt64(kCount, 0);
}

std::string versionIn(const std::string& path, const OpenOptions& options = Testing::readOnly()) {
    const auto settings = SqliteProductSettings::open(path, options);
    const auto transaction = settings->beginTransaction();
    return transaction->productStore()->getString("Version", "");
}

std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

void expectStoreError(const std::function<void()>& call, Reason reason, const std::string& cause) {
    try {
        call();
        ADD_FAILURE() << "no StoreError";
    } catch (const StoreError& error) {
        EXPECT_STREQ(StoreError::reasonName(error.reason()), StoreError::reasonName(reason))
            << error.what();
        EXPECT_NE(std::string(error.what()).find(cause), std::string::npos) << error.what();
    }
}

TEST(StoreBackup, HoldsTheUsualStartsThatTheDatabaseFileAloneMisses) {
    TempFolder folder;
    const std::string store = folder / "settings.db";
    recordedStart(store, "1-4-2");
    usualStarts(store, 5);
    ASSERT_GT(std::filesystem::file_size(store + "-wal"), 0u) << "the starts left the log empty";
    ASSERT_EQ(countIn(store), 6);

    // What a copy of settings.db by hand gets: the recorded start alone.
    std::filesystem::create_directory(folder / "alone");
    writeFile(folder / "alone/settings.db", readFile(store));
    ::chmod((folder / "alone/settings.db").c_str(), 0600);
    EXPECT_EQ(countIn(folder / "alone/settings.db"), 1);

    const std::string backup = folder / "backup.db";
    SqliteProductSettings::open(store)->backupTo(backup);
    EXPECT_EQ(countIn(backup), 6);
    EXPECT_EQ(versionIn(backup), "1-4-2");
    struct stat info {};
    ASSERT_EQ(::lstat(backup.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // One file: nothing is left beside it, neither a write-ahead log nor the private
    // name it was made under.
    EXPECT_EQ(namesIn(folder.path()),
              (std::vector<std::string>{"alone", "backup.db", "settings.db", "settings.db-shm",
                                        "settings.db-wal"}));
    EXPECT_TRUE(SqliteProductSettings::open(backup, Testing::readOnly())->integrityOk());
}

TEST(StoreBackup, NeverReplacesNorFollowsWhatIsAtItsName) {
    TempFolder folder;
    const std::string store = folder / "settings.db";
    recordedStart(store, "1");
    const auto settings = SqliteProductSettings::open(store);
    writeFile(folder / "target", "someone else's");

    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
    };
    const Case cases[] = {
        {"a file", [](const std::string& at) { writeFile(at, "kept"); }},
        {"a link to a file",
         [&](const std::string& at) { std::filesystem::create_symlink(folder / "target", at); }},
        {"a dangling link",
         [&](const std::string& at) { std::filesystem::create_symlink(folder / "nowhere", at); }},
        {"the store itself", nullptr},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        const std::string at = each.make ? folder / (std::string("backup-") + each.what) : store;
        if (each.make) each.make(at);
        const std::vector<std::string> before = namesIn(folder.path());
        const std::string bytes = std::filesystem::is_symlink(at) ? "" : readFile(at);
        expectStoreError([&] { settings->backupTo(at); }, Reason::RefusedForSafety,
                         "something is there already");
        EXPECT_EQ(namesIn(folder.path()), before);
        if (!std::filesystem::is_symlink(at) && each.make) {
            EXPECT_EQ(readFile(at), bytes);
        }
    }
    EXPECT_EQ(readFile(folder / "target"), "someone else's");
    EXPECT_FALSE(std::filesystem::exists(folder / "nowhere"));
}

TEST(StoreBackup, IsRefusedInAFolderThatOthersMayWrite) {
    TempFolder folder;
    const std::string store = folder / "settings.db";
    recordedStart(store, "1");
    std::filesystem::create_directory(folder / "shared");
    ::chmod((folder / "shared").c_str(), 01777);
    expectStoreError([&] { SqliteProductSettings::open(store)->backupTo(folder / "shared/b.db"); },
                     Reason::RefusedForSafety, "refused");
    EXPECT_TRUE(std::filesystem::is_empty(folder / "shared"));
}

TEST(StoreRestore, ReplacesTheContentAndTheLogBeforeItCannotUndoIt) {
    TempFolder folder;
    const std::string store = folder / "settings.db";
    recordedStart(store, "1-0-0");
    usualStarts(store, 2);
    const std::string backup = folder / "backup.db";
    SqliteProductSettings::open(store)->backupTo(backup);

    // Later starts that the restore must take back: an update, and usual
    // starts whose frames stay in the write-ahead log.
    recordedStart(store, "2-0-0");
    usualStarts(store, 4);
    ASSERT_GT(std::filesystem::file_size(store + "-wal"), 0u);
    {
        // Another process's connection stays open across the restore, so no
        // last close moves the write-ahead log into the file before the copy below.
        Kestrin::Testing::RawConnection holder(store);
        holder.run("SELECT count(*) FROM settings");
        SqliteProductSettings::open(store)->restoreFrom(backup);
        EXPECT_EQ(versionIn(store), "1-0-0");
        EXPECT_EQ(countIn(store), 3);

        // The files as a loss of power would leave them now: the old frames
        // and the restore's in one write-ahead log, beside a file that may hold either;
        // the first open recovers the write-ahead log.
        std::filesystem::create_directory(folder / "crash");
        Testing::copyDatabase(store, folder / "crash/settings.db");
        ASSERT_GT(std::filesystem::file_size(folder / "crash/settings.db-wal"), 0u);
        EXPECT_EQ(versionIn(folder / "crash/settings.db", {}), "1-0-0");
        EXPECT_EQ(countIn(folder / "crash/settings.db", {}), 3);
    }
    // The last close moved the restore into the file itself.
    EXPECT_TRUE(!std::filesystem::exists(store + "-wal") ||
                std::filesystem::file_size(store + "-wal") == 0);
    std::filesystem::create_directory(folder / "alone");
    writeFile(folder / "alone/settings.db", readFile(store));
    ::chmod((folder / "alone/settings.db").c_str(), 0600);
    EXPECT_EQ(versionIn(folder / "alone/settings.db"), "1-0-0");

    usualStarts(store, 1);
    EXPECT_EQ(countIn(store), 4);
    EXPECT_TRUE(SqliteProductSettings::open(store)->integrityOk());
}

TEST(StoreRestore, RefusesWhatIsNotAWholeStoreOfOursAndChangesNothing) {
    TempFolder folder;
    const std::string store = folder / "settings.db";
    recordedStart(store, "3-1");
    usualStarts(store, 2);
    const auto before = Testing::listing(*SqliteProductSettings::open(store));

    const std::string newer = folder / "newer.db";
    SqliteProductSettings::open(store)->backupTo(newer);
    Kestrin::Testing::rawSql(newer, "PRAGMA user_version=99");
    const std::string foreign = folder / "foreign.db";
    Kestrin::Testing::rawSql(foreign, "CREATE TABLE t (x); INSERT INTO t VALUES (1)");
    writeFile(folder / "junk.db", "not a database at all, but long enough to have a header");
    const std::string others = folder / "others.db";
    SqliteProductSettings::open(store)->backupTo(others);
    for (const char* name : {"newer.db", "foreign.db", "junk.db", "others.db"}) {
        ::chmod((folder / name).c_str(), 0600);
    }
    ::chmod(others.c_str(), 0640 | 0002);

    struct Case {
        std::string file;
        Reason reason;
        const char* cause;
    };
    const Case cases[] = {
        {newer, Reason::NewerSchema, "newer"},
        {foreign, Reason::NotOurs, "not"},
        {folder / "junk.db", Reason::NotOurs, "not a settings database"},
        {others, Reason::RefusedForSafety, "refused"},
        {folder / "missing.db", Reason::NotFound, "cannot open"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.file);
        expectStoreError([&] { SqliteProductSettings::open(store)->restoreFrom(each.file); },
                         each.reason, each.cause);
        EXPECT_EQ(Testing::listing(*SqliteProductSettings::open(store)), before);
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "missing.db"));
}

TEST(StoreRestore, ByHandWithTheOldLogBesideItIsSilentlyUndone) {
    // What the documentation warns of: SQLite's write-ahead log names no database file,
    // so a write-ahead log left beside a file copied in by hand is applied to it.
    TempFolder folder;
    const std::string store = folder / "settings.db";
    recordedStart(store, "1-0-0");
    const std::string backup = folder / "backup.db";
    SqliteProductSettings::open(store)->backupTo(backup);
    usualStarts(store, 3);
    ASSERT_GT(std::filesystem::file_size(store + "-wal"), 0u);

    writeFile(store, readFile(backup));
    EXPECT_EQ(countIn(store), 4) << "the backup's count, 1, would mean that SQLite told the log "
                                    "from the file: docs/launch-host.md says it cannot";
    EXPECT_TRUE(SqliteProductSettings::open(store)->integrityOk());
}

}  // namespace
}  // namespace Kestrin::App
