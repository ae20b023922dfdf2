// The store's write-ahead log and shared memory between starts: both are kept
// and the write-ahead log stays bounded; commits that skip the disk stay in it across
// closes up to a limit; and a store whose write-ahead log still holds frames when it is
// opened (such commits, or a last user that died with it open) is checked
// whole, while one whose write-ahead log is empty leaves damage to SQLite's reads.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <kestrin/services/SqliteProductSettings.h>

#include "Database.h"
#include "services/sqlite/SqliteTesting.h"
#include "support/FileBytes.h"
#include "support/RawSql.h"
#include "support/TempFolder.h"

namespace Kestrin::App {
namespace {

using Kestrin::Testing::readFile;
using Kestrin::Testing::TempFolder;
using Kestrin::Testing::writeFile;
using Reason = StoreError::Reason;

struct Inodes {
    ino_t wal = 0;
    ino_t sharedMemory = 0;
};

Inodes inodesBeside(const std::string& path) {
    struct stat wal {
    }, sharedMemory{};
    EXPECT_EQ(::stat((path + "-wal").c_str(), &wal), 0);
    EXPECT_EQ(::stat((path + "-shm").c_str(), &sharedMemory), 0);
    return {wal.st_ino, sharedMemory.st_ino};
}

void setValue(const std::string& path, const std::string& key, const std::string& value) {
    Testing::writeStores(path, [&](ISettingsTransaction& transaction) {
        transaction.productStore()->setString(key, value);
    });
}

TEST(StoreWal, WalAndSharedMemoryOutliveEachStartAndTheLastCloseEmptiesTheWal) {
    TempFolder folder;
    const std::string path = folder / "settings.db";
    setValue(path, "DateTime", "first");
    ASSERT_TRUE(std::filesystem::exists(path + "-wal"));
    ASSERT_TRUE(std::filesystem::exists(path + "-shm"));
    EXPECT_EQ(std::filesystem::file_size(path + "-wal"), 0u);
    const Inodes first = inodesBeside(path);

    setValue(path, "DateTime", "second");
    const Inodes second = inodesBeside(path);
    EXPECT_EQ(second.wal, first.wal) << "the write-ahead log was made again";
    EXPECT_EQ(second.sharedMemory, first.sharedMemory) << "the shared memory was made again";
    EXPECT_EQ(std::filesystem::file_size(path + "-wal"), 0u);
    // What the emptied write-ahead log held reached the file.
    EXPECT_EQ(SqliteProductSettings::open(path)->beginTransaction()->productStore()->getString(
                  "DateTime", ""),
              "second");
}

// A usual start's commit skips the disk; its close leaves it in the write-ahead log
// rather than write and sync the file, until the write-ahead log holds kWalCloseLimit.
// A commit that waits for the disk is moved into the file at its close.
TEST(StoreWal, CommitsThatSkipTheDiskStayInTheWalUpToItsCloseLimit) {
    TempFolder folder;
    const std::string path = folder / "settings.db";
    setValue(path, "DateTime", "installed");
    ASSERT_EQ(std::filesystem::file_size(path + "-wal"), 0u);

    const auto walSize = [&] { return std::filesystem::file_size(path + "-wal"); };
    // A frame is a page and its header; the write-ahead log's own header comes first.
    const std::uintmax_t frame = 4096 + 24;
    std::uintmax_t largest = 0;
    int emptied = 0;
    for (int start = 1; start <= 40; ++start) {
        {
            const auto settings = SqliteProductSettings::open(path);
            const auto transaction = settings->beginTransaction();
            transaction->productStore()->setInt64("LaunchCount", start);
            transaction->commitWithoutFlush();
        }
        const auto size = walSize();
        if (start == 1) {
            EXPECT_GT(size, 0u) << "the close moved the first commit into the file";
        }
        largest = std::max(largest, size);
        if (size == 0) ++emptied;
        // Every commit is there for the next start, from the write-ahead log or the file.
        EXPECT_EQ(SqliteProductSettings::open(path)->beginTransaction()->productStore()->getInt64(
                      "LaunchCount", 0),
                  start);
    }
    EXPECT_LE(largest, static_cast<std::uintmax_t>(Sqlite::kWalCloseLimit) + 32 + frame);
    EXPECT_GE(emptied, 1) << "the write-ahead log was never moved into the file";
    EXPECT_LE(emptied, 40 * 4096 / Sqlite::kWalCloseLimit + 1);

    setValue(path, "DateTime", "updated");
    EXPECT_EQ(walSize(), 0u) << "a commit that waited for the disk was left in the write-ahead log";
    const auto settings = SqliteProductSettings::open(path);
    const auto transaction = settings->beginTransaction();
    const auto store = transaction->productStore();
    EXPECT_EQ(store->getInt64("LaunchCount", 0), 40);
    EXPECT_EQ(store->getString("DateTime", ""), "updated");
}

// The close limit counts frames of the store's own page size, which its
// header gives: with small pages usual starts stay in the write-ahead log,
// and with pages larger than the limit each close moves its one frame into
// the file.
TEST(StoreWal, TheCloseLimitCountsFramesOfTheStoresPageSize) {
    const struct {
        int pageSize;
        bool emptiedAtEachClose;
    } cases[] = {{512, false}, {65536, true}};
    for (const auto& one : cases) {
        SCOPED_TRACE(one.pageSize);
        TempFolder folder;
        const std::string path = folder / "settings.db";
        setValue(path, "DateTime", "installed");
        const std::string resize =
            "PRAGMA journal_mode=DELETE; PRAGMA page_size=" + std::to_string(one.pageSize) +
            "; VACUUM";
        Kestrin::Testing::rawSql(path, resize.c_str());
        for (int start = 1; start <= 4; ++start) {
            {
                const auto settings = SqliteProductSettings::open(path);
                const auto transaction = settings->beginTransaction();
                transaction->productStore()->setInt64("LaunchCount", start);
                transaction->commitWithoutFlush();
            }
            const auto size = std::filesystem::file_size(path + "-wal");
            if (one.emptiedAtEachClose) {
                EXPECT_EQ(size, 0u) << "start " << start;
            } else {
                EXPECT_GT(size, 0u) << "start " << start;
                EXPECT_LE(size, static_cast<std::uintmax_t>(Sqlite::kWalCloseLimit));
            }
        }
        EXPECT_EQ(SqliteProductSettings::open(path)->beginTransaction()->productStore()->getInt64(
                      "LaunchCount", 0),
                  4);
    }
}

// A commit that had to last, made while another connection has the store
// open, cannot be moved into the file at its own close; the connection that
// closes last moves it, whether it wrote nothing or only commits that skip
// the disk. Once the file holds it, usual starts keep theirs in the write-ahead log.
TEST(StoreWal, ACommitThatHadToLastIsMovedIntoTheFileByTheLastClose) {
    enum class Last { ReadNothingWritten, WroteSkippingTheDisk };
    for (const Last last : {Last::ReadNothingWritten, Last::WroteSkippingTheDisk}) {
        SCOPED_TRACE(static_cast<int>(last));
        TempFolder folder;
        const std::string path = folder / "settings.db";
        setValue(path, "DateTime", "installed");
        const auto walSize = [&] { return std::filesystem::file_size(path + "-wal"); };
        ASSERT_EQ(walSize(), 0u);
        {
            const auto longer = SqliteProductSettings::open(path);
            {
                const auto transaction = longer->beginTransaction();
                if (last == Last::WroteSkippingTheDisk) {
                    transaction->productStore()->setInt64("LaunchCount", 1);
                    transaction->commitWithoutFlush();
                } else {
                    transaction->productStore()->getString("DateTime", "");
                }
            }
            setValue(path, "DateTime", "reinstalled");
            ASSERT_GT(walSize(), 0u) << "the lasting commit's own close moved it";
        }
        EXPECT_EQ(walSize(), 0u) << "the last close left a lasting commit in the write-ahead log";

        for (int start = 2; start <= 3; ++start) {
            const auto settings = SqliteProductSettings::open(path);
            const auto transaction = settings->beginTransaction();
            transaction->productStore()->setInt64("LaunchCount", start);
            transaction->commitWithoutFlush();
        }
        EXPECT_GT(walSize(), 0u) << "usual starts still empty the write-ahead log at every close";
        const auto settings = SqliteProductSettings::open(path);
        const auto transaction = settings->beginTransaction();
        EXPECT_EQ(transaction->productStore()->getString("DateTime", ""), "reinstalled");
        EXPECT_EQ(transaction->productStore()->getInt64("LaunchCount", 0), 3);
    }
}

TEST(StoreWal, ALargeTransactionLeavesTheWalNoLongerThanItsLimit) {
    TempFolder folder;
    const std::string path = folder / "settings.db";
    const auto settings = SqliteProductSettings::open(path);
    {
        const auto transaction = settings->beginTransaction();
        // Far past SQLite's automatic checkpoint (1000 pages) and the limit.
        for (int i = 0; i < 40; ++i) {
            transaction->productStore()->setString("Big " + std::to_string(i),
                                                   std::string(100000, 'x'));
        }
        transaction->commit();
    }
    const auto grown = std::filesystem::file_size(path + "-wal");
    ASSERT_GT(grown, static_cast<std::uintmax_t>(Sqlite::kWalSizeLimit));
    // The next writer starts the checkpointed write-ahead log over and cuts it back.
    {
        const auto transaction = settings->beginTransaction();
        transaction->productStore()->setString("Small", "x");
        transaction->commit();
    }
    EXPECT_LE(std::filesystem::file_size(path + "-wal"),
              static_cast<std::uintmax_t>(Sqlite::kWalSizeLimit));
}

// Opened with an empty write-ahead log, a store is known from its header alone; a newer
// schema that reaches it before its first transaction is refused there, whether
// it is still in the write-ahead log or was moved into the file, leaving the
// write-ahead log empty again.
TEST(StoreWal, ASchemaThatChangedSinceTheOpeningIsRefusedInTheFirstTransaction) {
    const struct {
        const char* where;
        const char* change;
    } cases[] = {
        {"in the write-ahead log", "PRAGMA user_version=9"},
        {"in the file", "PRAGMA user_version=9; PRAGMA wal_checkpoint(TRUNCATE)"},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.where);
        TempFolder folder;
        const std::string path = folder / "settings.db";
        setValue(path, "DateTime", "x");
        const auto settings = SqliteProductSettings::open(path);
        Kestrin::Testing::RawConnection(path).run(one.change);
        ASSERT_EQ(std::filesystem::file_size(path + "-wal") == 0,
                  std::string(one.where) == "in the file");
        try {
            settings->beginTransaction();
            ADD_FAILURE() << "began a transaction on a newer schema";
        } catch (const StoreError& error) {
            EXPECT_EQ(error.reason(), Reason::NewerSchema) << error.what();
        }
        EXPECT_THROW(settings->forEachEntry(std::nullopt, [](const ListedEntry&) {}), StoreError);
    }
}

// A store of 200 applications whose page 2, the table's root, has a header
// of nonsense. Opening reads no page but the first unless it runs
// quick_check, and every start's first read goes through the root.
class DamagedStore : public testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        const std::string source = folder_ / "source.db";
        Testing::writeStores(source, [](ISettingsTransaction& transaction) {
            for (int i = 0; i < 200; ++i) {
                transaction.applicationStore("app" + std::to_string(i))->setString("IsRun", "true");
            }
        });
        if (notClosedCleanly()) {
            // The files as a writer that died leaves them: its last commit is
            // in the write-ahead log still, on a page other than the root.
            Kestrin::Testing::RawConnection writer(source);
            writer.run(
                "PRAGMA wal_autocheckpoint=0;"
                "UPDATE settings SET value = x'54525545'"
                " WHERE scope = CAST('application/app7' AS BLOB) AND key = CAST('IsRun' AS BLOB)");
            Testing::copyDatabase(source, path_);
            ASSERT_GT(std::filesystem::file_size(path_ + "-wal"), 0u);
        } else {
            Testing::copyDatabase(source, path_);
        }
        bytes_ = readFile(path_);
        ASSERT_GT(bytes_.size(), 3u * 4096);
        for (std::size_t i = 4096; i < 4096 + 16; ++i) bytes_[i] = '\xff';
        writeFile(path_, bytes_);
    }

    bool notClosedCleanly() const { return GetParam(); }

    TempFolder folder_;
    const std::string path_ = folder_ / "settings.db";
    std::string bytes_;
};

TEST_P(DamagedStore, IsRefusedAtOpenOnlyWhenItsWalHoldsFrames) {
    if (notClosedCleanly()) {
        Testing::expectRefused(path_, {}, Reason::Damaged, "quick_check");
    } else {
        const auto settings = SqliteProductSettings::open(path_);
        const auto transaction = settings->beginTransaction();
        try {
            transaction->productStore()->getString("DateTime", "");
            ADD_FAILURE() << "read through a damaged root";
        } catch (const StoreError& error) {
            EXPECT_EQ(error.reason(), Reason::Damaged) << error.what();
        }
    }
    EXPECT_TRUE(readFile(path_) == bytes_) << "the damaged file was written";
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedStore, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "NotClosedCleanly" : "ClosedCleanly";
                         });

}  // namespace
}  // namespace Kestrin::App
