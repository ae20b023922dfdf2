// The durable stores: values come back byte for byte across reopening, files
// that are not ours are refused untouched, and the stores of a transaction
// record a start wholly or not at all, and only while it is open.
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <kestrin/LaunchTypeProcessor.h>
#include <kestrin/services/FixedClock.h>
#include <kestrin/services/FixedCustomizationManager.h>
#include <kestrin/services/SqliteProductSettings.h>

#include "services/sqlite/SqliteTesting.h"
#include "support/FileBytes.h"
#include "support/ProductSettingsContract.h"
#include "support/RawSql.h"
#include "support/TempFolder.h"

namespace Kestrin::App {
namespace {

using Kestrin::Testing::rawSql;
using Kestrin::Testing::readFile;
using Kestrin::Testing::TempFolder;
using Kestrin::Testing::writeFile;
using testing::ElementsAre;
using Testing::expectRefused;
using Testing::failIfMissing;
using testing::HasSubstr;
using Testing::listing;
using Testing::readOnly;
using Testing::writeStores;
using Reason = StoreError::Reason;

TEST(SqliteProductSettings, ValuesSurviveReopening) {
    TempFolder folder;
    const std::string path = folder / "product/settings.db";
    const std::string nul("a\0b\0", 4);
    const std::string blanks = "  trailing  ";
    const std::string megabyte(1u << 20, '\xfe');
    const std::string hostile = "'); DROP TABLE settings; --";
    writeStores(path, [&](ISettingsTransaction& transaction) {
        const auto product = transaction.productStore();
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
        transaction.applicationStore("A")->setString("nul", "A's own");
        transaction.applicationStore(nul)->setString("k", "an application named with NULs");
    });

    const auto settings = SqliteProductSettings::open(path, failIfMissing());
    const auto transaction = settings->beginTransaction();
    const auto product = transaction->productStore();
    EXPECT_EQ(product->getString("nul", ""), nul);
    EXPECT_EQ(product->getString(nul, ""), "key with NUL bytes");
    EXPECT_EQ(product->getString("blanks", ""), blanks);
    EXPECT_EQ(product->getString("big", ""), megabyte);
    EXPECT_TRUE(product->contains("empty"));
    EXPECT_EQ(product->getString("empty", "default"), "");
    EXPECT_EQ(product->getString(hostile, ""), hostile);
    EXPECT_EQ(product->getInt("min", 0), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(product->getInt("max", 0), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(product->getInt64("wide", 0), std::numeric_limits<std::int64_t>::max());
    EXPECT_TRUE(product->getBool("flag", false));
    EXPECT_EQ(product->getString("absent", "default"), "default");
    EXPECT_EQ(product->getInt("absent", -9), -9);
    EXPECT_EQ(transaction->applicationStore("A")->getString("nul", ""), "A's own");
    EXPECT_EQ(transaction->applicationStore("B")->getString("nul", "none"), "none");
    EXPECT_EQ(transaction->applicationStore(nul)->getString("k", ""),
              "an application named with NULs");
    EXPECT_EQ(settings->applications(), (std::vector<std::string>{"A", nul}));
    EXPECT_EQ(settings->location(), path);
    EXPECT_TRUE(settings->integrityOk());
}

TEST(SqliteProductSettings, KindsAndRemoval) {
    TempFolder folder;
    writeStores(folder / "settings.db", [](ISettingsTransaction& transaction) {
        const auto store = transaction.productStore();
        store->setInt("k", 5);
        EXPECT_EQ(store->getString("k", "text"), "text");
        EXPECT_EQ(store->getInt64("k", -1), -1);
        store->setString("k", "5");
        EXPECT_EQ(store->getInt("k", -1), -1);
        EXPECT_TRUE(store->remove("k"));
        EXPECT_FALSE(store->remove("k"));
        EXPECT_FALSE(store->contains("k"));
    });
}

TEST(SqliteProductSettings, CreatesOwnerOnlyFiles) {
    TempFolder folder;
    const std::string path = folder / "a/b/settings.db";
    writeStores(path, [](ISettingsTransaction& transaction) {
        transaction.productStore()->setInt("x", 1);
    });

    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((folder / "a/b").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((folder / "a").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(SqliteProductSettings, RefusesWhatIsNotOursUntouched) {
    TempFolder folder;
    struct Case {
        const char* name;
        void (*prepare)(const std::string& path);
        Reason reason;
        const char* cause;
    };
    const Case cases[] = {
        {"garbage", [](const std::string& p) { writeFile(p, std::string(3000, 'g')); },
         Reason::NotOurs, "not a settings database"},
        {"foreign database",
         [](const std::string& p) { rawSql(p, "CREATE TABLE t (x); INSERT INTO t VALUES (1);"); },
         Reason::NotOurs, "not a settings database of ours"},
        {"newer schema",
         [](const std::string& p) {
             writeStores(p, [](ISettingsTransaction& transaction) {
                 transaction.productStore()->setString("DateTime", "x");
             });
             rawSql(p, "PRAGMA user_version = 2;");
         },
         Reason::NewerSchema, "newer schema (2)"},
        {"a folder", [](const std::string& p) { std::filesystem::create_directory(p); },
         Reason::NotOurs, "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder / (std::string(c.name) + ".db");
        c.prepare(path);
        const auto contents = [&path] {
            return std::filesystem::is_directory(path) ? std::string("<folder>") : readFile(path);
        };
        const std::string before = contents();
        for (const auto& options : {OpenOptions(), readOnly()}) {
            expectRefused(path, options, c.reason, c.cause);
        }
        EXPECT_EQ(contents(), before);
    }
}

TEST(SqliteProductSettings, MissingDatabaseCanBeRequired) {
    TempFolder folder;
    for (const auto& options : {failIfMissing(), readOnly()}) {
        expectRefused(folder / "none/settings.db", options, Reason::NotFound, "No such file");
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "none"));

    writeFile(folder / "file", "x");
    expectRefused(folder / "file/settings.db", {}, Reason::InputOutput, "is not a folder");
    EXPECT_EQ(readFile(folder / "file"), "x");
}

// The stores of a transaction are the start's only way in: once it has
// committed or gone, every operation on them throws, and so does the
// transaction itself.
TEST(SqliteProductSettings, StoresWorkOnlyWhileTheirTransactionIsOpen) {
    TempFolder folder;
    const auto settings = SqliteProductSettings::open(folder / "settings.db");
    Kestrin::Testing::expectStoresWorkOnlyWhileTheirTransactionIsOpen(*settings, "A");
    EXPECT_THAT(listing(*settings), ElementsAre("<product> DateTime text 'x'"));
}

TEST(SqliteProductSettings, TransactionsTakeTurns) {
    TempFolder folder;
    OpenOptions options;
    options.busyTimeout = std::chrono::milliseconds(200);
    const auto settings = SqliteProductSettings::open(folder / "settings.db", options);
    auto transaction = settings->beginTransaction();

    // A second one on the same thread would wait for itself.
    try {
        settings->beginTransaction();
        ADD_FAILURE() << "a second transaction opened on the same thread";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.reason(), StoreError::Reason::NestedStart) << error.what();
    }
    // Another thread waits its turn, and gives up after the busy timeout.
    auto other = std::async(std::launch::async, [&] {
        try {
            settings->beginTransaction();
            return std::string("opened");
        } catch (const StoreError& error) {
            return std::string(StoreError::reasonName(error.reason()));
        }
    });
    EXPECT_EQ(other.get(), "busy");
    // and once this one has committed, it has its turn.
    transaction->productStore()->setString("DateTime", "first");
    auto waiting = std::async(std::launch::async, [&] {
        const auto second = settings->beginTransaction();
        const std::string seen = second->productStore()->getString("DateTime", "");
        second->productStore()->setString("DateTime", "second");
        second->commit();
        return seen;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    transaction->commit();
    EXPECT_EQ(waiting.get(), "first");
    transaction.reset();
    EXPECT_THAT(listing(*settings), ElementsAre("<product> DateTime text 'second'"));
}

// A thread that asks for a second transaction on a file where it has one
// open would wait for itself, whichever store object of the file it asks
// through: it is refused at once, and says so. Another thread's waits its
// turn through either, and the refused ones leave nothing behind.
TEST(SqliteProductSettings, ASecondTransactionOfOneThreadIsRefusedAtOnce) {
    TempFolder folder;
    OpenOptions options;
    options.busyTimeout = std::chrono::milliseconds(3000);
    const std::string path = folder / "settings.db";
    const auto first = SqliteProductSettings::open(path, options);
    const auto second = SqliteProductSettings::open(path, options);
    auto transaction = first->beginTransaction();
    transaction->productStore()->setString("DateTime", "first");
    for (const auto& settings : {first, second}) {
        const auto began = std::chrono::steady_clock::now();
        try {
            settings->beginTransaction();
            ADD_FAILURE() << "a second transaction opened on the same thread";
        } catch (const StoreError& error) {
            EXPECT_STREQ(StoreError::reasonName(error.reason()), "nested start") << error.what();
            EXPECT_EQ(error.location(), path);
            EXPECT_THAT(error.cause(),
                        HasSubstr("this thread already has a transaction open on this store"));
        }
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(1000));
    }
    auto other = std::async(std::launch::async, [&] {
        const auto later = second->beginTransaction();
        const std::string seen = later->productStore()->getString("DateTime", "");
        later->productStore()->setString("DateTime", "second");
        later->commit();
        return seen;
    });
    EXPECT_EQ(other.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    transaction->commit();
    EXPECT_EQ(other.get(), "first");
    transaction.reset();
    EXPECT_THAT(listing(*first), ElementsAre("<product> DateTime text 'second'"));
}

// One store object serves every thread of a host on one connection: a
// listing from another thread waits for an open transaction rather than
// showing writes that it may yet roll back, while the transaction's own
// thread lists what it has written so far.
TEST(SqliteProductSettings, ListingsOfOtherThreadsSeeOnlyCommittedWrites) {
    TempFolder folder;
    const auto settings = SqliteProductSettings::open(folder / "settings.db");
    writeStores(settings->location(), [](ISettingsTransaction& transaction) {
        transaction.applicationStore("Real")->setString("IsRun", "true");
    });
    std::promise<void> written;
    std::promise<void> mayRollBack;
    auto writer = std::async(std::launch::async, [&] {
        const auto transaction = settings->beginTransaction();
        transaction->applicationStore("Ghost")->setString("IsRun", "true");
        const auto own = settings->applications();
        written.set_value();
        mayRollBack.get_future().wait();
        return own;  // rolled back as the transaction goes
    });
    written.get_future().wait();
    auto applications = std::async(std::launch::async, [&] { return settings->applications(); });
    auto entries = std::async(std::launch::async, [&] { return listing(*settings); });
    EXPECT_EQ(applications.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    mayRollBack.set_value();
    EXPECT_THAT(writer.get(), ElementsAre("Ghost", "Real"));
    EXPECT_THAT(applications.get(), ElementsAre("Real"));
    EXPECT_THAT(entries.get(), ElementsAre("Real IsRun text 'true'"));
}

TEST(SqliteProductSettings, ReadOnlyTransactionsReadAndRefuseWrites) {
    TempFolder folder;
    const std::string path = folder / "settings.db";
    writeStores(path, [](ISettingsTransaction& transaction) {
        transaction.productStore()->setString("DateTime", "x");
    });
    const std::string before = readFile(path);
    const auto settings = SqliteProductSettings::open(path, readOnly());
    const auto transaction = settings->beginTransaction();
    const auto product = transaction->productStore();
    EXPECT_EQ(product->getString("DateTime", ""), "x");
    EXPECT_THROW(product->setString("DateTime", "y"), StoreError);
    EXPECT_THROW(product->remove("DateTime"), StoreError);
    transaction->commit();
    EXPECT_EQ(readFile(path), before);
}

// Forwards to a store and fails one write.
class FailingStore final : public IProductSettingsManager, public IApplicationSettingsManager {
public:
    FailingStore(std::shared_ptr<IApplicationSettingsManager> store, std::string failingKey)
        : store_(std::move(store)), failingKey_(std::move(failingKey)) {}

    bool contains(const std::string& k) const override { return store_->contains(k); }
    bool remove(const std::string& k) override { return store_->remove(k); }
    void setInt(const std::string& k, std::int32_t v) override {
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
        if (key == failingKey_) throw std::runtime_error("write of " + key + " failed");
    }
    std::shared_ptr<IApplicationSettingsManager> store_;
    std::string failingKey_;
};

TEST(SqliteProductSettings, FailedStartInATransactionLeavesNoTrace) {
    TempFolder folder;
    const std::string path = folder / "settings.db";
    writeStores(path, [](ISettingsTransaction& transaction) {
        transaction.productStore()->setString("DateTime", "installed");
    });
    const auto settings = SqliteProductSettings::open(path);
    const auto before = listing(*settings);
    const auto customization = std::make_shared<FixedCustomizationManager>(Core::Version{1, 2, 3});
    const auto clock = std::make_shared<Time::FixedClock>(1798761600);

    for (const char* failingKey : {"InstallDateTime", "IsRun", "Version", "DateOfFirstStart"}) {
        SCOPED_TRACE(failingKey);
        {
            const auto transaction = settings->beginTransaction();
            // Only the application's writes fail: the product's are made first.
            const auto failing =
                std::make_shared<FailingStore>(transaction->applicationStore("A"), failingKey);
            EXPECT_THROW(
                LaunchTypeProcessor(transaction->productStore(), failing, customization, clock),
                std::runtime_error);
        }
        EXPECT_EQ(listing(*settings), before);
    }

    const auto transaction = settings->beginTransaction();
    const LaunchTypeProcessor launch(transaction->productStore(),
                                     transaction->applicationStore("A"), customization, clock);
    transaction->commit();
    EXPECT_EQ(launch.getProductLaunchType(), LaunchType::JustInstalled);
    EXPECT_THAT(listing(*settings, "A"), testing::Contains("A IsRun text 'true'"));
}

}  // namespace
}  // namespace Kestrin::App
