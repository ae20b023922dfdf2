// The durable stores: values come back byte for byte across reopening, files
// that are not ours are refused untouched, and a transaction records a start
// wholly or not at all.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <kestrin/LaunchTypeProcessor.h>
#include <kestrin/services/FixedClock.h>
#include <kestrin/services/FixedCustomizationManager.h>
#include <kestrin/services/SqliteSettingsStore.h>

#include "support/FileBytes.h"
#include "support/RawSql.h"
#include "support/TempFolder.h"

namespace Kestrin::App {
namespace {

using testing::HasSubstr;
using Testing::rawSql;
using Testing::readFile;
using Testing::TempFolder;
using Testing::writeFile;

TEST(SqliteSettingsStore, ValuesSurviveReopening) {
    TempFolder folder;
    const std::string path = folder / "product/settings.db";
    // Four bytes with the last NUL included, used below both as a value and as a key. Without the
    // count the string would be just "a".
    const std::string nul("a\0b\0", 4);
    const std::string blanks = "  trailing  ";
    // 1,048,576 bytes of 0xfe, a byte that occurs nowhere in UTF-8, so the value comes back whole
    // only if it is held as bytes and not converted as text.
    const std::string megabyte(1u << 20, '\xfe');
    // Put into a statement's text, this would close the quoted value and drop the table. As a key
    // and as a value it must be plain data, which holds only while names and values are bound or
    // quoted properly.
    const std::string hostile = "'); DROP TABLE settings; --";
    {
        // The block ends the first use of the database, so the reads below come through a second
        // open. No transaction is opened here: each write has to last by itself.
        const auto database = SettingsDatabase::open(path);
        const auto product = database->productStore();
        product->setString("nul", nul);
        product->setString(nul, "key with NUL bytes");
        product->setString("blanks", blanks);
        product->setString("big", megabyte);
        product->setString("empty", "");
        product->setString(hostile, hostile);
        product->setInt("min", std::numeric_limits<std::int32_t>::min());
        product->setInt("max", std::numeric_limits<std::int32_t>::max());
        product->setInt64("wide", std::numeric_limits<std::int64_t>::max());
        product->setBool("flag", true);
        // The same key as in the product's store with another value; the reads below expect each
        // scope to keep its own.
        database->applicationStore("A")->setString("nul", "A's own");
    }

    // Fail makes a missing file an error here, where the default would make a new, empty store.
    const auto database = SettingsDatabase::open(path, SettingsDatabase::Missing::Fail);
    const auto product = database->productStore();
    EXPECT_EQ(product->getString("nul", ""), nul);
    EXPECT_EQ(product->getString(nul, ""), "key with NUL bytes");
    EXPECT_EQ(product->getString("blanks", ""), blanks);
    EXPECT_EQ(product->getString("big", ""), megabyte);
    // An empty text is a value, not an absence: the key is there, and the read gives "" and not
    // the default.
    EXPECT_TRUE(product->contains("empty"));
    EXPECT_EQ(product->getString("empty", "default"), "");
    EXPECT_EQ(product->getString(hostile, ""), hostile);
    EXPECT_EQ(product->getInt("min", 0), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(product->getInt("max", 0), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(product->getInt64("wide", 0), std::numeric_limits<std::int64_t>::max());
    EXPECT_TRUE(product->getBool("flag", false));
    EXPECT_EQ(product->getString("absent", "default"), "default");
    EXPECT_EQ(product->getInt("absent", -9), -9);
    EXPECT_EQ(database->applicationStore("A")->getString("nul", ""), "A's own");
    EXPECT_EQ(database->applicationStore("B")->getString("nul", "none"), "none");
    // The number beside the name agrees with the one value written for "A". Asking for the store
    // of "B" and reading from it has not made "B" an application.
    EXPECT_EQ(database->applications(), (std::map<std::string, std::size_t>{{"A", 1}}));
    EXPECT_TRUE(database->integrityOk());
}

TEST(SqliteSettingsStore, KindsAndRemoval) {
    TempFolder folder;
    // The handle that open returns is a temporary and is gone after this line, so the store must
    // by itself keep usable what it needs of the database.
    const auto store = SettingsDatabase::open(folder / "settings.db")->productStore();
    store->setInt("k", 5);
    // The key holds the int 5, and reads of other kinds give their defaults: nothing is converted,
    // not even from int32 to int64.
    EXPECT_EQ(store->getString("k", "text"), "text");
    EXPECT_EQ(store->getInt64("k", -1), -1);
    // A write of another kind replaces the value together with its kind. The text "5" is then not
    // read as a number, so getInt gives -1.
    store->setString("k", "5");
    EXPECT_EQ(store->getInt("k", -1), -1);
    EXPECT_TRUE(store->remove("k"));
    // The result tells whether there was something to remove, so a second removal gives false and
    // is no error.
    EXPECT_FALSE(store->remove("k"));
    EXPECT_FALSE(store->contains("k"));
}

TEST(SqliteSettingsStore, CreatesOwnerOnlyFiles) {
    TempFolder folder;
    // Two folders that do not exist yet: each must be made with mode 0700, and the file in them
    // with 0600, before the checks below can pass.
    const std::string path = folder / "a/b/settings.db";
    SettingsDatabase::open(path)->productStore()->setInt("x", 1);

    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((folder / "a/b").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((folder / "a").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(SqliteSettingsStore, RefusesWhatIsNotOursUntouched) {
    TempFolder folder;
    struct Case {
        const char* name;
        void (*prepare)(const std::string& path);
        const char* cause;
    };
    const Case cases[] = {
        {"garbage", [](const std::string& p) { writeFile(p, std::string(3000, 'g')); },
         "not a settings database"},
        {"foreign database",
         [](const std::string& p) { rawSql(p, "CREATE TABLE t (x); INSERT INTO t VALUES (1);"); },
         "not a settings database of ours"},
        {"newer schema",
         [](const std::string& p) {
             // A complete store of the present schema, written first so that the raised version is
             // all that sets it apart from one that opens.
             SettingsDatabase::open(p)->productStore()->setString("DateTime", "x");
             rawSql(p, "PRAGMA user_version = 2;");
         },
         "newer schema (2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder / (std::string(c.name) + ".db");
        c.prepare(path);
        // Taken after the preparation and before the open, so the comparison at the end of the
        // loop covers just what the refused open did.
        const std::string before = readFile(path);
        try {
            SettingsDatabase::open(path);
            // Reached only when the open did not throw. It records the failure without ending the
            // test, so the bytes are still compared and the other cases still run.
            ADD_FAILURE() << "opened";
        } catch (const SettingsDatabaseError& error) {
            EXPECT_EQ(error.path(), path);
            EXPECT_THAT(error.cause(), HasSubstr(c.cause));
        }
        EXPECT_EQ(readFile(path), before);
    }
}

TEST(SqliteSettingsStore, MissingDatabaseCanBeRequired) {
    TempFolder folder;
    EXPECT_THROW(
        SettingsDatabase::open(folder / "none/settings.db", SettingsDatabase::Missing::Fail),
        SettingsDatabaseError);
    EXPECT_FALSE(std::filesystem::exists(folder / "none"));

    writeFile(folder / "file", "x");
    // Creating is allowed here, but a regular file stands where the folder should be. The open
    // must fail and not replace that file, whose one byte is read back below.
    EXPECT_THROW(SettingsDatabase::open(folder / "file/settings.db"), SettingsDatabaseError);
    EXPECT_EQ(readFile(folder / "file"), "x");
}

// Forwards to a store and fails one write.
class FailingStore final : public IProductSettingsManager, public IApplicationSettingsManager {
public:
    // Shares ownership of the store, so a caller may pass a store that nothing else holds. Having
    // both interfaces, the object could stand for the product's manager or for an application's.
    FailingStore(std::shared_ptr<SqliteSettingsStore> store, std::string failingKey)
        : store_(std::move(store)), failingKey_(std::move(failingKey)) {}

    // Reads and removals go straight through, without the check: only a write can be made to fail.
    bool contains(const std::string& k) const override { return store_->contains(k); }
    bool remove(const std::string& k) override { return store_->remove(k); }
    void setInt(const std::string& k, std::int32_t v) override {
        // The check comes before the forwarding, as in each setter, so the failing write never
        // reaches the database, while the writes made before it already have.
        check(k);
        store_->setInt(k, v);
    }
    void setString(const std::string& k, const std::string& v) override {
        check(k);
        store_->setString(k, v);
    }
    void setBool(const std::string& k, bool v) override {
        check(k);
        store_->setBool(k, v);
    }
    void setInt64(const std::string& k, std::int64_t v) override {
        check(k);
        store_->setInt64(k, v);
    }
    bool getBool(const std::string& k, bool d) const override { return store_->getBool(k, d); }
    std::int64_t getInt64(const std::string& k, std::int64_t d) const override {
        return store_->getInt64(k, d);
    }
    std::int32_t getInt(const std::string& k, std::int32_t d) const override {
        return store_->getInt(k, d);
    }
    std::string getString(const std::string& k, const std::string& d) const override {
        return store_->getString(k, d);
    }

private:
    void check(const std::string& key) const {
        // Matches the whole key, so "DateOfFirstStart" fails and other keys pass. The test below
        // expects this type of exception to come out of the constructor unchanged.
        if (key == failingKey_) throw std::runtime_error("write of " + key + " failed");
    }
    std::shared_ptr<SqliteSettingsStore> store_;
    std::string failingKey_;
};

TEST(SqliteSettingsStore, FailedStartInATransactionLeavesNoTrace) {
    TempFolder folder;
    const auto database = SettingsDatabase::open(folder / "settings.db");
    database->productStore()->setString("DateTime", "installed");
    // The state to which each failed start must return: the product with its "DateTime", and "A"
    // with no entries, as nothing has been written for it.
    const auto product = database->productStore()->entries();
    const auto application = database->applicationStore("A")->entries();
    const auto customization = std::make_shared<FixedCustomizationManager>(Core::Version{1, 2, 3});
    const auto clock = std::make_shared<Time::FixedClock>(1798761600);

    // Each key breaks the start at a different write, so the rollback is tried with different
    // amounts of work already done.
    for (const char* failingKey : {"InstallDateTime", "IsRun", "Version", "DateOfFirstStart"}) {
        SCOPED_TRACE(failingKey);
        // Only the application's writes fail: the product's are made first.
        const auto failing =
            std::make_shared<FailingStore>(database->applicationStore("A"), failingKey);
        {
            // Never committed. EXPECT_THROW catches the exception inside the block, and the
            // block's end then destroys the transaction, which takes back what the start had
            // written.
            SettingsDatabase::Transaction transaction(*database);
            EXPECT_THROW(
                LaunchTypeProcessor(database->productStore(), failing, customization, clock),
                std::runtime_error);
        }
        // Compared after the block, since before its end the unfinished writes have not been taken
        // back yet.
        EXPECT_EQ(database->productStore()->entries(), product);
        EXPECT_EQ(database->applicationStore("A")->entries(), application);
    }

    SettingsDatabase::Transaction transaction(*database);
    // The constructor does the recording, so it has to run between the transaction's beginning and
    // its commit.
    const LaunchTypeProcessor launch(database->productStore(), database->applicationStore("A"),
                                     customization, clock);
    transaction.commit();
    // The four failed starts came before this one, and had any of them left its record, this would
    // not be a first start after installing.
    EXPECT_EQ(launch.getProductLaunchType(), LaunchType::JustInstalled);
    EXPECT_EQ(database->productStore()->getString("IsRun", ""), "true");
}

}  // namespace
}  // namespace Kestrin::App
