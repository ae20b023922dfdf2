#pragma once

// What every durable store promises through IProductSettings, as one typed
// suite that each store's tests instantiate over a fixture of their own, so
// that the SQLite store and the registry store are held to the same cases.

#include <chrono>
#include <cstdint>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <kestrin/LaunchTypeProcessor.h>
#include <kestrin/services/FixedClock.h>
#include <kestrin/services/FixedCustomizationManager.h>
#include <kestrin/services/Names.h>
#include <kestrin/services/OpenOptions.h>
#include <kestrin/services/ProductSettings.h>
#include <kestrin/services/StoreError.h>

#include "support/ListedEntries.h"
#include "support/StoreOptions.h"

namespace Kestrin::Testing {

// The suite's TypeParam is a store's fixture, a testing::Test that gives
// each test a place of its own and knows the store's platform:
//
//   // A location of this test's own where no store is yet, its folder or
//   // parent key missing too.
//   std::string location(const std::string& name) const;
//   std::shared_ptr<App::IProductSettings> open(const std::string& location,
//                                               const App::OpenOptions& options = {}) const;
//   // Whether anything of a store is at `location`, its folder included.
//   bool exists(const std::string& location) const;
//   // Everything the platform holds of the store at `location`, for
//   // comparisons of "left as it was".
//   std::string contents(const std::string& location) const;
//   // Whether a listing from another thread waits for an open transaction
//   // (true) or shows what is committed at once (false); either way it never
//   // shows another thread's pending writes.
//   static constexpr bool kListingsWaitForOpenTransactions;
template <typename Store>
class ProductSettingsContract : public Store {
protected:
    // Runs `write` with the stores of one transaction on the store at
    // `location` (created when missing), and commits.
    template <typename Write>
    void writeStores(const std::string& location, Write write) const {
        const auto settings = this->open(location);
        const auto transaction = settings->beginTransaction();
        write(*transaction);
        transaction->commit();
    }

    // Expects opening the store at `location` to throw StoreError for `reason`,
    // naming the location.
    void expectRefused(const std::string& location, const App::OpenOptions& options,
                       App::StoreError::Reason reason) const {
        try {
            this->open(location, options);
            ADD_FAILURE() << "opened " << location;
        } catch (const App::StoreError& error) {
            EXPECT_EQ(error.location(), location);
            EXPECT_STREQ(App::StoreError::reasonName(error.reason()),
                         App::StoreError::reasonName(reason))
                << error.what();
            EXPECT_FALSE(error.cause().empty());
        }
    }
};

TYPED_TEST_SUITE_P(ProductSettingsContract);

// How a start that another thread's transaction keeps waiting ended: the
// reason it failed for ("opened" when it did not), its cause, and how long
// it took.
struct TurnOutcome {
    std::string reason;
    std::string cause;
    std::chrono::milliseconds took{0};
};

inline TurnOutcome tryTurnOnAnotherThread(App::IProductSettings& settings) {
    return std::async(std::launch::async,
                      [&settings] {
                          TurnOutcome outcome;
                          const auto began = std::chrono::steady_clock::now();
                          try {
                              settings.beginTransaction();
                              outcome.reason = "opened";
                          } catch (const App::StoreError& error) {
                              outcome.reason = App::StoreError::reasonName(error.reason());
                              outcome.cause = error.cause();
                          }
                          outcome.took = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - began);
                          return outcome;
                      })
        .get();
}

// The wait that a busy refusal states, or -1 when it states none.
inline long long statedWait(const std::string& cause) {
    std::smatch match;
    if (!std::regex_search(cause, match, std::regex("holds the [a-z]+ \\(waited (\\d+) ms\\)"))) {
        return -1;
    }
    return std::stoll(match[1]);
}

// Forwards to a store and fails the write of one key.
class FailingStore final : public App::IProductSettingsManager,
                           public App::IApplicationSettingsManager {
public:
    FailingStore(std::shared_ptr<App::IApplicationSettingsManager> store, std::string failingKey)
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
    std::shared_ptr<App::IApplicationSettingsManager> store_;
    std::string failingKey_;
};

// Texts of every shape come back byte for byte, in the product's store and
// in each application's, and so do the integers' extremes and truths; what
// is absent reads as the default. A key that SQL or a path would take for
// syntax is one more name.
TYPED_TEST_P(ProductSettingsContract, ValuesComeBackByteForByte) {
    std::string large;
    while (large.size() < 200000) large += "Größe 大きい 😀 ";
    const std::string hostile = "'); DROP TABLE settings; --";
    const struct {
        const char* name;
        std::string text;
    } texts[] = {
        {"utf8", "Grüße, 世界 😀"},
        {"empty", ""},
        {"blanks", "  Case and  blanks  "},
        {"large", large},
        {"megabyte", std::string(1u << 20, '\xfe')},
        {"invalid", "\xff\xfe bytes"},
        {"nul", std::string("a\0b\0", 4)},
        {"surrogate", "\xed\xa0\x80"},
        {"overlong", "\xc0\xaf"},
        {"truncated", "caf\xc3"},
        {"hostile", hostile},
    };
    const std::string at = this->location("product");
    this->writeStores(at, [&](App::ISettingsTransaction& transaction) {
        const auto product = transaction.productStore();
        for (const auto& text : texts) product->setString(text.name, text.text);
        product->setString(hostile, "a key that is SQL");
        product->setInt("min", std::numeric_limits<std::int32_t>::min());
        product->setInt("max", std::numeric_limits<std::int32_t>::max());
        product->setInt64("wideMin", std::numeric_limits<std::int64_t>::min());
        product->setInt64("wideMax", std::numeric_limits<std::int64_t>::max());
        product->setBool("yes", true);
        product->setBool("no", false);
        transaction.applicationStore("Viewer")->setString("utf8", "the viewer's own");
        transaction.applicationStore("Editor")->setString("utf8", "the editor's own");
    });

    const auto settings = this->open(at, App::Testing::failIfMissing());
    const auto transaction = settings->beginTransaction();
    const auto product = transaction->productStore();
    for (const auto& text : texts) {
        SCOPED_TRACE(text.name);
        EXPECT_TRUE(product->contains(text.name));
        EXPECT_EQ(product->getString(text.name, "default"), text.text);
    }
    EXPECT_EQ(product->getString(hostile, ""), "a key that is SQL");
    EXPECT_EQ(product->getInt("min", 0), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(product->getInt("max", 0), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(product->getInt64("wideMin", 0), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(product->getInt64("wideMax", 0), std::numeric_limits<std::int64_t>::max());
    EXPECT_TRUE(product->getBool("yes", false));
    EXPECT_FALSE(product->getBool("no", true));
    EXPECT_FALSE(product->contains("absent"));
    EXPECT_EQ(product->getString("absent", "default"), "default");
    EXPECT_EQ(product->getInt("absent", -9), -9);
    EXPECT_EQ(product->getInt64("absent", -9), -9);
    EXPECT_TRUE(product->getBool("absent", true));
    EXPECT_EQ(transaction->applicationStore("Editor")->getString("utf8", ""), "the editor's own");
    EXPECT_EQ(transaction->applicationStore("Viewer")->getString("utf8", ""), "the viewer's own");
    EXPECT_EQ(transaction->applicationStore("Other")->getString("utf8", "none"), "none");
    EXPECT_EQ(settings->applications(), (std::vector<std::string>{"Editor", "Viewer"}));
    EXPECT_EQ(settings->location(), at);
}

// A listing names the kinds that the stores write alike, gives each value
// as it was written, and is ordered: the product's store first, then each
// application's by name, each by key; asked for one application, it lists
// that application's entries and no other's.
TYPED_TEST_P(ProductSettingsContract, ListingsAreOrderedAndNameKindsAlike) {
    const std::string at = this->location("product");
    this->writeStores(at, [](App::ISettingsTransaction& transaction) {
        transaction.applicationStore("Viewer")->setInt("b", -7);
        transaction.applicationStore("Editor")->setString("b", "x");
        transaction.applicationStore("Editor")->setInt64("a", std::int64_t{1} << 40);
        transaction.productStore()->setString("z", "last key");
        transaction.productStore()->setInt("a", 5);
    });
    const auto settings = this->open(at);
    EXPECT_THAT(listing(*settings),
                testing::ElementsAre("<product> a int32 5", "<product> z text 'last key'",
                                     "Editor a int64 1099511627776 wide", "Editor b text 'x'",
                                     "Viewer b int32 -7"));
    const auto editor = listing(*settings, std::string("Editor"));
    EXPECT_THAT(editor,
                testing::IsSupersetOf({"Editor a int64 1099511627776 wide", "Editor b text 'x'"}));
    EXPECT_THAT(editor, testing::Not(testing::Contains("Viewer b int32 -7")));
}

// Each key holds one kind of value: a read of another kind gives the
// default. Removal says whether there was anything to remove, and lasts.
TYPED_TEST_P(ProductSettingsContract, EachKeyHoldsOneKindAndRemovalLasts) {
    const std::string at = this->location("product");
    this->writeStores(at, [](App::ISettingsTransaction& transaction) {
        const auto store = transaction.productStore();
        store->setInt("k", 5);
        EXPECT_EQ(store->getString("k", "text"), "text");
        EXPECT_EQ(store->getInt64("k", -1), -1);
        store->setString("k", "5");
        EXPECT_EQ(store->getInt("k", -1), -1);
        EXPECT_EQ(store->getInt64("k", -1), -1);
        store->setInt64("k", 5);
        EXPECT_EQ(store->getInt("k", -1), -1);
        EXPECT_EQ(store->getString("k", "text"), "text");
        EXPECT_TRUE(store->remove("k"));
        EXPECT_FALSE(store->remove("k"));
        EXPECT_FALSE(store->contains("k"));
        store->setString("committed", "x");
        EXPECT_FALSE(transaction.applicationStore("Editor")->remove("absent"));
    });
    this->writeStores(at, [](App::ISettingsTransaction& transaction) {
        EXPECT_TRUE(transaction.productStore()->remove("committed"));
    });
    const auto settings = this->open(at);
    EXPECT_FALSE(settings->beginTransaction()->productStore()->contains("committed"));
    EXPECT_THAT(listing(*settings), testing::IsEmpty());
    EXPECT_THAT(settings->applications(), testing::IsEmpty());
}

// Missing::Fail and ReadOnly refuse a missing store and make nothing, not
// even the folder or key above it.
TYPED_TEST_P(ProductSettingsContract, MissingStoreCanBeRequired) {
    const std::string at = this->location("none");
    for (const auto& options : {App::Testing::failIfMissing(), App::Testing::readOnly()}) {
        this->expectRefused(at, options, App::StoreError::Reason::NotFound);
        EXPECT_FALSE(this->exists(at));
    }
}

// A read-only transaction reads what is there and refuses every write,
// leaving the store as it was.
TYPED_TEST_P(ProductSettingsContract, ReadOnlyTransactionsReadAndRefuseWrites) {
    using App::StoreError;
    const std::string at = this->location("product");
    this->writeStores(at, [](App::ISettingsTransaction& transaction) {
        transaction.productStore()->setString("Kept", "as it was");
    });
    const std::string before = this->contents(at);
    const auto settings = this->open(at, App::Testing::readOnly());
    const auto transaction = settings->beginTransaction();
    const auto product = transaction->productStore();
    EXPECT_EQ(product->getString("Kept", ""), "as it was");
    EXPECT_EQ(transaction->applicationStore("Editor")->getString("Kept", "none"), "none");
    EXPECT_THROW(product->setString("Kept", "changed"), StoreError);
    EXPECT_THROW(product->remove("Kept"), StoreError);
    EXPECT_THROW(transaction->applicationStore("Editor")->setBool("New", true), StoreError);
    transaction->commit();
    EXPECT_EQ(this->contents(at), before);
    EXPECT_THAT(this->open(at)->applications(), testing::IsEmpty());
}

// The stores of a transaction are the start's only way in: once it has
// committed or gone, every operation on them throws, and so does the
// transaction itself.
TYPED_TEST_P(ProductSettingsContract, StoresWorkOnlyWhileTheirTransactionIsOpen) {
    using App::StoreError;
    const auto settings = this->open(this->location("product"));
    std::shared_ptr<App::IProductSettingsManager> committedProduct;
    std::shared_ptr<App::IApplicationSettingsManager> committedApplication;
    std::shared_ptr<App::IProductSettingsManager> abandoned;
    {
        const auto transaction = settings->beginTransaction();
        committedProduct = transaction->productStore();
        committedApplication = transaction->applicationStore("Editor");
        committedProduct->setString("DateTime", "x");
        transaction->commit();
        EXPECT_THROW(transaction->commit(), StoreError);
        EXPECT_THROW(transaction->commitWithoutFlush(), StoreError);
        EXPECT_THROW(transaction->productStore(), StoreError);
        EXPECT_THROW(transaction->applicationStore("Editor"), StoreError);
    }
    {
        const auto transaction = settings->beginTransaction();
        abandoned = transaction->productStore();
        abandoned->setString("DateTime", "never committed");
    }
    for (const auto& store : {committedProduct, abandoned}) {
        EXPECT_THROW(store->getString("DateTime", ""), StoreError);
        EXPECT_THROW(store->contains("DateTime"), StoreError);
        EXPECT_THROW(store->setString("DateTime", "late"), StoreError);
        EXPECT_THROW(store->remove("DateTime"), StoreError);
    }
    EXPECT_THROW(committedApplication->setInt("IsRun", 1), StoreError);
    EXPECT_THAT(listing(*settings), testing::ElementsAre("<product> DateTime text 'x'"));
    EXPECT_THAT(settings->applications(), testing::IsEmpty());
}

// A transaction's writes are seen through every store of it while it is
// open, and last all on commit or not at all when it is dropped.
TYPED_TEST_P(ProductSettingsContract, TransactionWritesAllOnCommitAndNothingWhenDropped) {
    // Committed without waiting for the disk, the writes are as whole and as
    // lasting for every later reader.
    enum class End { Dropped, Committed, CommittedWithoutFlush };
    for (const End end : {End::Dropped, End::Committed, End::CommittedWithoutFlush}) {
        const bool commit = end != End::Dropped;
        SCOPED_TRACE(end == End::Dropped     ? "dropped"
                     : end == End::Committed ? "committed"
                                             : "committed without flush");
        const std::string at = this->location("product" + std::to_string(static_cast<int>(end)));
        this->writeStores(at, [](App::ISettingsTransaction& transaction) {
            transaction.productStore()->setString("Old", "old");
        });
        const auto settings = this->open(at);
        {
            const auto transaction = settings->beginTransaction();
            const auto product = transaction->productStore();
            const auto editor = transaction->applicationStore("Editor");
            product->setString("New", "new");
            product->setInt("Count", 2);
            EXPECT_TRUE(product->remove("Old"));
            editor->setBool("Seen", true);
            EXPECT_EQ(transaction->productStore()->getString("New", ""), "new");
            EXPECT_FALSE(product->contains("Old"));
            EXPECT_FALSE(product->remove("Old"));
            EXPECT_TRUE(transaction->applicationStore("Editor")->getBool("Seen", false));
            // This thread's own listing shows what it has written so far.
            std::vector<std::string> listed;
            settings->forEachEntry(std::nullopt, [&](const App::ListedEntry& entry) {
                listed.push_back(entry.application.value_or("-") + "/" + entry.key);
            });
            EXPECT_EQ(listed, (std::vector<std::string>{"-/Count", "-/New", "Editor/Seen"}));
            if (end == End::Committed) transaction->commit();
            if (end == End::CommittedWithoutFlush) transaction->commitWithoutFlush();
        }
        const auto reopened = this->open(at)->beginTransaction();
        EXPECT_EQ(reopened->productStore()->getString("New", "absent"), commit ? "new" : "absent");
        EXPECT_EQ(reopened->productStore()->getInt("Count", 0), commit ? 2 : 0);
        EXPECT_EQ(reopened->productStore()->contains("Old"), !commit);
        EXPECT_EQ(reopened->applicationStore("Editor")->getBool("Seen", false), commit);
    }
}

// A start that fails at any of its writes leaves the store as it was: the
// product's writes, made first, go with the transaction.
TYPED_TEST_P(ProductSettingsContract, FailedStartInATransactionLeavesNoTrace) {
    const std::string at = this->location("product");
    this->writeStores(at, [](App::ISettingsTransaction& transaction) {
        transaction.productStore()->setString("DateTime", "installed");
    });
    const auto settings = this->open(at);
    const auto before = listing(*settings);
    const auto customization =
        std::make_shared<App::FixedCustomizationManager>(Core::Version{1, 2, 3});
    const auto clock = std::make_shared<Time::FixedClock>(1798761600);

    for (const char* failingKey : {"InstallDateTime", "IsRun", "Version", "DateOfFirstStart"}) {
        SCOPED_TRACE(failingKey);
        {
            const auto transaction = settings->beginTransaction();
            const auto failing =
                std::make_shared<FailingStore>(transaction->applicationStore("A"), failingKey);
            EXPECT_THROW(App::LaunchTypeProcessor(transaction->productStore(), failing,
                                                  customization, clock),
                         std::runtime_error);
        }
        EXPECT_EQ(listing(*settings), before);
        EXPECT_THAT(settings->applications(), testing::IsEmpty());
    }

    const auto transaction = settings->beginTransaction();
    const App::LaunchTypeProcessor launch(transaction->productStore(),
                                          transaction->applicationStore("A"), customization, clock);
    transaction->commit();
    EXPECT_EQ(launch.getProductLaunchType(), App::LaunchType::JustInstalled);
    EXPECT_THAT(listing(*settings, std::string("A")), testing::Contains("A IsRun text 'true'"));
}

// Transactions on one product take turns across threads: through the
// settings that hold the turn or other settings of the product, another
// thread waits, gives up after its busy timeout saying how long it waited,
// and has its turn once the holder commits, seeing what it wrote.
TYPED_TEST_P(ProductSettingsContract, TransactionsTakeTurns) {
    using std::chrono::milliseconds;
    const std::string at = this->location("product");
    App::OpenOptions impatient;
    impatient.busyTimeout = milliseconds(200);
    const auto first = this->open(at, impatient);
    const auto other = this->open(at, impatient);
    const auto patient = this->open(at);

    auto transaction = first->beginTransaction();
    transaction->productStore()->setString("Owner", "first");
    for (const auto& settings : {first, other}) {
        const auto outcome = tryTurnOnAnotherThread(*settings);
        EXPECT_EQ(outcome.reason, "busy") << outcome.cause;
        EXPECT_GE(outcome.took, milliseconds(180));
        // The wait it states is the one it made, not one configured elsewhere.
        const long long stated = statedWait(outcome.cause);
        EXPECT_GE(stated, 180) << outcome.cause;
        EXPECT_LT(stated, 5000) << outcome.cause;
    }

    // Waiters through the holder's settings and through others' have their
    // turn when it commits.
    const struct {
        const char* name;
        std::shared_ptr<App::IProductSettings> settings;
        milliseconds hold;
    } waiters[] = {{"the holder's settings", first, milliseconds(50)},
                   {"other settings", patient, milliseconds(300)}};
    std::string written = "first";
    for (const auto& waiter : waiters) {
        SCOPED_TRACE(waiter.name);
        auto waiting = std::async(std::launch::async, [&] {
            const auto began = std::chrono::steady_clock::now();
            const auto turn = waiter.settings->beginTransaction();
            const auto waited = std::chrono::steady_clock::now() - began;
            const std::string seen = turn->productStore()->getString("Owner", "nobody");
            turn->productStore()->setString("Owner", waiter.name);
            turn->commit();
            return std::make_pair(waited, seen);
        });
        std::this_thread::sleep_for(waiter.hold);
        transaction->commit();
        const auto [waited, seen] = waiting.get();
        EXPECT_GE(waited, waiter.hold / 2);
        EXPECT_EQ(seen, written);
        written = waiter.name;
        transaction = first->beginTransaction();
    }
    transaction.reset();
    EXPECT_THAT(listing(*first), testing::ElementsAre("<product> Owner text 'other settings'"));
}

// A thread that asks for a second transaction while it holds the product's
// turn would wait for itself, whichever settings of the product it asks
// through: it is refused at once, and says so. Another thread's waits its
// turn, and once the first has ended the next one goes ahead.
TYPED_TEST_P(ProductSettingsContract, ASecondTransactionOfOneThreadIsRefusedAtOnce) {
    using App::StoreError;
    App::OpenOptions patient;
    patient.busyTimeout = std::chrono::milliseconds(3000);
    const std::string at = this->location("product");
    const auto first = this->open(at, patient);
    const auto second = this->open(at, patient);
    auto transaction = first->beginTransaction();
    transaction->productStore()->setString("Owner", "first");
    for (const auto& settings : {first, second}) {
        const auto began = std::chrono::steady_clock::now();
        try {
            settings->beginTransaction();
            ADD_FAILURE() << "a second transaction opened on the same thread";
        } catch (const StoreError& error) {
            EXPECT_EQ(error.reason(), StoreError::Reason::NestedStart) << error.what();
            EXPECT_STREQ(StoreError::reasonName(error.reason()), "nested start");
            EXPECT_EQ(error.location(), at);
            EXPECT_THAT(
                error.cause(),
                testing::HasSubstr("this thread already has a transaction open on this store"));
        }
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(1000));
    }
    auto later = std::async(std::launch::async, [&] {
        const auto turn = second->beginTransaction();
        const std::string seen = turn->productStore()->getString("Owner", "");
        turn->productStore()->setString("Owner", "second");
        turn->commit();
        return seen;
    });
    EXPECT_EQ(later.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    transaction->commit();
    EXPECT_EQ(later.get(), "first");
    transaction.reset();
    EXPECT_THAT(listing(*first), testing::ElementsAre("<product> Owner text 'second'"));
    // The thread that was refused goes ahead through either settings.
    EXPECT_EQ(second->beginTransaction()->productStore()->getString("Owner", ""), "second");
    first->beginTransaction()->commit();
}

// Listings of other threads never show writes that a transaction may yet
// roll back, while the transaction's own thread lists what it has written.
TYPED_TEST_P(ProductSettingsContract, ListingsOfOtherThreadsSeeOnlyCommittedWrites) {
    const auto settings = this->open(this->location("product"));
    this->writeStores(settings->location(), [](App::ISettingsTransaction& transaction) {
        transaction.applicationStore("Real")->setString("IsRun", "true");
    });
    std::promise<void> written;
    std::promise<void> mayRollBack;
    auto writer = std::async(std::launch::async, [&] {
        const auto transaction = settings->beginTransaction();
        transaction->applicationStore("Ghost")->setString("IsRun", "true");
        const auto own = listing(*settings);
        written.set_value();
        mayRollBack.get_future().wait();
        return own;  // rolled back as the transaction goes
    });
    written.get_future().wait();
    auto applications = std::async(std::launch::async, [&] { return settings->applications(); });
    auto entries = std::async(std::launch::async, [&] { return listing(*settings); });
    // A store that waits shows the wait; one that does not answers.
    if (TypeParam::kListingsWaitForOpenTransactions) {
        EXPECT_EQ(applications.wait_for(std::chrono::milliseconds(100)),
                  std::future_status::timeout);
    } else {
        EXPECT_EQ(applications.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }
    mayRollBack.set_value();
    EXPECT_THAT(writer.get(),
                testing::ElementsAre("Ghost IsRun text 'true'", "Real IsRun text 'true'"));
    EXPECT_THAT(applications.get(), testing::ElementsAre("Real"));
    EXPECT_THAT(entries.get(), testing::ElementsAre("Real IsRun text 'true'"));
}

// Busy timeouts past what an int, a DWORD or the steady clock's nanoseconds
// hold are waited as long as the turn is taken, never turned into no wait.
TYPED_TEST_P(ProductSettingsContract, LongBusyTimeoutsStillWait) {
    const std::string at = this->location("product");
    for (const std::int64_t timeout : {std::int64_t{1} << 31, std::int64_t{3000000000},
                                       std::int64_t{0xFFFFFFFF}, std::int64_t{1} << 62}) {
        SCOPED_TRACE(timeout);
        const auto first = this->open(at);
        App::OpenOptions options;
        options.busyTimeout = std::chrono::milliseconds(timeout);
        const auto second = this->open(at, options);
        std::promise<void> holding;
        std::thread owner([&] {
            const auto transaction = first->beginTransaction();
            holding.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            transaction->commit();
        });
        holding.get_future().wait();
        const auto began = std::chrono::steady_clock::now();
        try {
            second->beginTransaction()->commit();
        } catch (const App::StoreError& error) {
            ADD_FAILURE() << "gave up: " << error.what();
        }
        EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(250));
        owner.join();
    }
}

// Every store refuses a transaction's store for an application name that the
// one rule refuses, with that rule's words, and takes every name that the
// rule allows.
TYPED_TEST_P(ProductSettingsContract, ApplicationNamesFollowTheOneRule) {
    using App::StoreError;
    const std::string location = this->location("product");
    const auto settings = this->open(location);
    const auto expectBadName = [](const std::string& name, auto call) {
        try {
            call();
            ADD_FAILURE() << "accepted";
        } catch (const StoreError& error) {
            EXPECT_STREQ(StoreError::reasonName(error.reason()),
                         StoreError::reasonName(StoreError::Reason::BadName))
                << error.what();
            EXPECT_EQ(error.cause(), App::ApplicationNameFault(name));
        }
    };
    for (const std::string& bad : {std::string(), std::string("a\\b"), std::string("a\0b", 3),
                                   std::string("bad\xff"), std::string("\xc3")}) {
        SCOPED_TRACE(testing::PrintToString(bad));
        ASSERT_FALSE(App::ApplicationNameFault(bad).empty());
        const auto transaction = settings->beginTransaction();
        expectBadName(bad, [&] { transaction->applicationStore(bad); });
        transaction->commit();
    }
    EXPECT_THAT(settings->applications(), testing::IsEmpty());

    const std::vector<std::string> good = {"a/b",
                                           "\xc3\xa9"
                                           "diteur",
                                           " spaced "};
    this->writeStores(location, [&](App::ISettingsTransaction& transaction) {
        for (const auto& name : good) transaction.applicationStore(name)->setString("Name", name);
    });
    for (const auto& name : good) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(App::ApplicationNameFault(name).empty());
        const auto transaction = settings->beginTransaction();
        EXPECT_EQ(transaction->applicationStore(name)->getString("Name", ""), name);
    }
}

REGISTER_TYPED_TEST_SUITE_P(ProductSettingsContract, ValuesComeBackByteForByte,
                            ListingsAreOrderedAndNameKindsAlike, EachKeyHoldsOneKindAndRemovalLasts,
                            MissingStoreCanBeRequired, ReadOnlyTransactionsReadAndRefuseWrites,
                            StoresWorkOnlyWhileTheirTransactionIsOpen,
                            TransactionWritesAllOnCommitAndNothingWhenDropped,
                            FailedStartInATransactionLeavesNoTrace, TransactionsTakeTurns,
                            ASecondTransactionOfOneThreadIsRefusedAtOnce,
                            ListingsOfOtherThreadsSeeOnlyCommittedWrites, LongBusyTimeoutsStillWait,
                            ApplicationNamesFollowTheOneRule);

}  // namespace Kestrin::Testing
