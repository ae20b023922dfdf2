// A user's settings over the machine's installation record, as any user
// meets them: "DateTime" is the record's inside each transaction's turn,
// everything else is the user's store's, and a record that cannot be read
// fails the start without holding the user's store. The records folder is
// chosen through KESTRIN_MACHINE_RECORDS, so none of this needs root.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <kestrin/LaunchStart.h>
#include <kestrin/services/MachineLayeredSettings.h>
#include <kestrin/services/SqliteProductSettings.h>
#include <kestrin/services/StoreError.h>

#include "support/ListedEntries.h"
#include "support/ProductSettingsContract.h"
#include "support/SqliteContractStore.h"
#include "support/TempFolder.h"

namespace Kestrin::App {
namespace {

using Kestrin::Testing::listing;
using testing::ElementsAre;
using testing::HasSubstr;
using Reason = StoreError::Reason;

const Core::Version kVersion142{1, 4, 2};

// Sets KESTRIN_MACHINE_RECORDS for as long as it lives, and puts back what
// was there.
class RecordsFolder {
public:
    explicit RecordsFolder(const std::string& folder) {
        if (const char* earlier = std::getenv(kName)) earlier_ = earlier;
        ::setenv(kName, folder.c_str(), 1);
    }
    ~RecordsFolder() {
        if (earlier_) {
            ::setenv(kName, earlier_->c_str(), 1);
        } else {
            ::unsetenv(kName);
        }
    }
    RecordsFolder(const RecordsFolder&) = delete;
    RecordsFolder& operator=(const RecordsFolder&) = delete;

private:
    static constexpr const char* kName = "KESTRIN_MACHINE_RECORDS";
    std::optional<std::string> earlier_;
};

// A records folder that is not there, in a folder that root alone may
// change: the machine has no record, whoever asks.
std::string missingRecordsFolder() { return "/kestrin-no-records-" + std::to_string(::getpid()); }

class MachineLayeredSettingsTest : public testing::Test {
protected:
    std::shared_ptr<SqliteProductSettings> user() const {
        return SqliteProductSettings::open(folder_ / "user/settings.db");
    }

    Kestrin::Testing::TempFolder folder_;
};

// With a record, the product store's "DateTime" is the record's, present
// whether or not the user's store holds one; writes go to the user's store,
// and so does every other read, of the product's store and of each
// application's. The listing, the applications and the location are the
// user's own.
TEST_F(MachineLayeredSettingsTest, DateTimeIsTheRecordsAndTheRestTheUsers) {
    const auto own = user();
    {
        const auto transaction = own->beginTransaction();
        transaction->productStore()->setString("Channel", "beta");
        transaction->applicationStore("Editor")->setString("DateTime", "the editor's own");
        transaction->commit();
    }
    MachineLayeredSettings layered(own, [] { return std::string("2026-12-01T09:30:00Z"); });
    {
        const auto transaction = layered.beginTransaction();
        const auto product = transaction->productStore();
        EXPECT_TRUE(product->contains("DateTime"));
        EXPECT_EQ(product->getString("DateTime", ""), "2026-12-01T09:30:00Z");
        EXPECT_EQ(product->getString("Channel", ""), "beta");
        EXPECT_FALSE(product->contains("Absent"));
        product->setString("DateTime", "the user's own");
        product->setInt("Starts", 3);
        EXPECT_EQ(product->getString("DateTime", ""), "2026-12-01T09:30:00Z");
        EXPECT_EQ(product->getInt("Starts", 0), 3);
        EXPECT_TRUE(product->remove("Channel"));
        EXPECT_EQ(transaction->applicationStore("Editor")->getString("DateTime", ""),
                  "the editor's own");
        transaction->commit();
    }
    EXPECT_EQ(layered.location(), own->location());
    EXPECT_EQ(layered.applications(), own->applications());
    EXPECT_THAT(listing(layered),
                ElementsAre("<product> DateTime text 'the user's own'", "<product> Starts int32 3",
                            "Editor DateTime text 'the editor's own'"));
}

// Without a record, the product store is the user's as it is.
TEST_F(MachineLayeredSettingsTest, WithoutARecordTheProductStoreIsTheUsers) {
    MachineLayeredSettings layered(user(), [] { return std::optional<std::string>(); });
    {
        const auto transaction = layered.beginTransaction();
        EXPECT_FALSE(transaction->productStore()->contains("DateTime"));
        EXPECT_EQ(transaction->productStore()->getString("DateTime", "none"), "none");
        transaction->productStore()->setString("DateTime", "the user's own");
        EXPECT_EQ(transaction->productStore()->getString("DateTime", ""), "the user's own");
        transaction->commit();
    }
}

// The record is read once for each transaction, inside the product's turn:
// an installation that lands between two starts is seen by the later one.
TEST_F(MachineLayeredSettingsTest, TheRecordIsReadInsideEachTransactionsTurn) {
    const auto other = user();
    int reads = 0;
    MachineLayeredSettings layered(user(), [&]() -> std::optional<std::string> {
        ++reads;
        // This thread holds the turn: another transaction of the product on
        // it is a nested start.
        try {
            other->beginTransaction();
            ADD_FAILURE() << "the record was read outside the turn";
        } catch (const StoreError& error) {
            EXPECT_EQ(error.reason(), Reason::NestedStart) << error.what();
        }
        return "installation " + std::to_string(reads);
    });
    for (int start = 1; start <= 2; ++start) {
        const auto transaction = layered.beginTransaction();
        EXPECT_EQ(reads, start);
        EXPECT_EQ(transaction->productStore()->getString("DateTime", ""),
                  "installation " + std::to_string(start));
    }
}

// A record that cannot be read fails the transaction with its error, and
// the user's turn goes with it: the next start on the same thread goes ahead.
TEST_F(MachineLayeredSettingsTest, AnUnreadableRecordFailsTheStartAndFreesTheTurn) {
    bool readable = false;
    MachineLayeredSettings layered(user(), [&]() -> std::optional<std::string> {
        if (!readable) throw StoreError(Reason::RefusedForSafety, "/records/Demo", "refused");
        return std::nullopt;
    });
    try {
        layered.beginTransaction();
        ADD_FAILURE() << "began with a record that cannot be read";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.reason(), Reason::RefusedForSafety);
        EXPECT_EQ(error.location(), "/records/Demo");
    }
    readable = true;
    EXPECT_NO_THROW(layered.beginTransaction()->commit());
}

// Through openDurableSettings, with no records folder: the user's own
// installation decides, every time it is recorded.
TEST_F(MachineLayeredSettingsTest, WithNoRecordsFolderTheUsersInstallationsDecide) {
    const RecordsFolder records(missingRecordsFolder());
    EXPECT_EQ(machineInstallationTime("Demo"), std::nullopt);
    const auto settings = openDurableSettings("Demo", folder_ / "user");
    const auto start = [&] {
        const auto result = startApplication(*settings, "Editor", kVersion142);
        return std::string(LaunchTypeText(result.productLaunchType));
    };
    recordInstallation(*settings, "2026-12-01T09:30:00Z");
    EXPECT_EQ(start(), "JustInstalled");
    EXPECT_EQ(start(), "UsualLaunch");
    recordInstallation(*settings, "2027-01-05T10:00:00Z");
    EXPECT_EQ(start(), "Reinstalled");
}

// Through openDurableSettings, a records folder that others may write, or
// one given as a relative path, fails each start with its reason, leaves
// the user's store as it was, and holds nothing: once the folder is fixed,
// the same settings start.
TEST_F(MachineLayeredSettingsTest, ARecordsFolderThatCannotServeFailsEachStart) {
    const std::string shared = folder_ / "shared";
    std::filesystem::create_directory(shared);
    std::filesystem::permissions(shared, std::filesystem::perms::all);
    const struct {
        const char* what;
        std::string folder;
        Reason reason;
        const char* cause;
    } cases[] = {
        {"writable by others", shared, Reason::RefusedForSafety, "writable by no one else"},
        {"relative", "var/lib/kestrin", Reason::InputOutput, "must be an absolute path"},
    };
    const auto settings = openDurableSettings("Demo", folder_ / "user");
    recordInstallation(*settings, "2026-12-01T09:30:00Z");
    const auto before = listing(*settings);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            const RecordsFolder records(c.folder);
            try {
                startApplication(*settings, "Editor", kVersion142);
                ADD_FAILURE() << "started";
            } catch (const StoreError& error) {
                EXPECT_EQ(error.reason(), c.reason) << error.what();
                EXPECT_THAT(error.what(), HasSubstr(c.cause));
            }
        }
        EXPECT_EQ(listing(*settings), before);
    }
    const RecordsFolder records(missingRecordsFolder());
    EXPECT_EQ(LaunchTypeText(startApplication(*settings, "Editor", kVersion142).productLaunchType),
              std::string("JustInstalled"));
}

// The contract of every durable store holds through the layer, with a
// record that answers "DateTime".
class MachineLayeredStore : public Kestrin::Testing::SqliteContractStore {
public:
    std::shared_ptr<IProductSettings> open(const std::string& location,
                                           const OpenOptions& options = {}) const {
        return std::make_shared<MachineLayeredSettings>(
            SqliteProductSettings::open(location, options),
            [] { return std::string("2026-12-01T09:30:00Z"); });
    }
};

}  // namespace
}  // namespace Kestrin::App

namespace Kestrin::Testing {
INSTANTIATE_TYPED_TEST_SUITE_P(MachineLayered, ProductSettingsContract, App::MachineLayeredStore);
}  // namespace Kestrin::Testing
