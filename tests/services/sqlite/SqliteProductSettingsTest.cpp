// The SQLite store: the contract of every durable store, names come back
// byte for byte, files are made owner-only, and files that are not ours are
// refused untouched.
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <kestrin/services/SqliteProductSettings.h>

#include "services/sqlite/SqliteTesting.h"
#include "support/FileBytes.h"
#include "support/ProductSettingsContract.h"
#include "support/RawSql.h"
#include "support/SqliteContractStore.h"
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

// Keys and application names are bytes to SQLite, NUL bytes and all, and
// the full integrity check passes over what the stores wrote.
// Keys are bytes, NULs included; an application's name follows the one rule
// of names, which has no NUL.
TEST(SqliteProductSettings, KeysWithNulBytesComeBack) {
    TempFolder folder;
    const std::string path = folder / "product/settings.db";
    const std::string nul("a\0b\0", 4);
    writeStores(path, [&](ISettingsTransaction& transaction) {
        transaction.productStore()->setString(nul, "key with NUL bytes");
        transaction.applicationStore("A")->setString(nul, "A's own");
        EXPECT_THROW(transaction.applicationStore(nul), StoreError);
    });

    const auto settings = SqliteProductSettings::open(path, failIfMissing());
    const auto transaction = settings->beginTransaction();
    EXPECT_EQ(transaction->productStore()->getString(nul, ""), "key with NUL bytes");
    EXPECT_EQ(transaction->applicationStore("A")->getString(nul, ""), "A's own");
    EXPECT_EQ(settings->applications(), (std::vector<std::string>{"A"}));
    EXPECT_TRUE(settings->integrityOk());
}

// The applications that a transaction's own thread asks for include those
// it has written so far.
TEST(SqliteProductSettings, ApplicationsOfATransactionsThreadIncludeItsOwn) {
    TempFolder folder;
    const auto settings = SqliteProductSettings::open(folder / "settings.db");
    writeStores(settings->location(), [](ISettingsTransaction& transaction) {
        transaction.applicationStore("Real")->setString("IsRun", "true");
    });
    {
        const auto transaction = settings->beginTransaction();
        // Written but not committed. The end of the block destroys the transaction and so takes
        // "Ghost" back, which is why the list after it holds "Real" alone.
        transaction->applicationStore("Ghost")->setString("IsRun", "true");
        EXPECT_THAT(settings->applications(), ElementsAre("Ghost", "Real"));
    }
    EXPECT_THAT(settings->applications(), ElementsAre("Real"));
}

TEST(SqliteProductSettings, CreatesOwnerOnlyFiles) {
    TempFolder folder;
    // Neither "a" nor "b" exists yet, so the store has to make both folders, and the mode of each
    // is checked, not just that of the innermost.
    const std::string path = folder / "a/b/settings.db";
    writeStores(path, [](ISettingsTransaction& transaction) {
        transaction.productStore()->setInt("x", 1);
    });

    // The word struct is needed because the function stat hides the type of the same name. The
    // mask 0777 below drops the file type and leaves the permission bits.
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
        // A plain function pointer, to which the lambdas below convert because they capture
        // nothing; a preparation that needs more than the path would not fit.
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
             // Starts from a real store and then raises only its version, so that the version
             // alone can be the reason for the refusal. The 2 set here is the one in the expected
             // message.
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
        // A folder has no bytes to read, so a fixed text stands for it: that case checks only that
        // a folder is still there, not what it holds.
        const auto contents = [&path] {
            return std::filesystem::is_directory(path) ? std::string("<folder>") : readFile(path);
        };
        const std::string before = contents();
        // Both ways of opening must refuse, and the contents are compared after the two, so a
        // change made by either one fails the case.
        for (const auto& options : {OpenOptions(), readOnly()}) {
            expectRefused(path, options, c.reason, c.cause);
        }
        EXPECT_EQ(contents(), before);
    }
}

// A missing database is refused saying so; a file where its folder should be
// is no folder, and is left as it was.
TEST(SqliteProductSettings, MissingDatabaseSaysWhatIsMissing) {
    TempFolder folder;
    // Neither of these options may create anything, so even the missing folder must still be
    // missing after both attempts.
    for (const auto& options : {failIfMissing(), readOnly()}) {
        expectRefused(folder / "none/settings.db", options, Reason::NotFound, "No such file");
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "none"));

    writeFile(folder / "file", "x");
    // The default options would create a store, but the place of its folder is taken by a regular
    // file. That is reported as InputOutput, not as NotFound, since creating was allowed and could
    // not be done.
    expectRefused(folder / "file/settings.db", {}, Reason::InputOutput, "is not a folder");
    EXPECT_EQ(readFile(folder / "file"), "x");
}

}  // namespace
}  // namespace Kestrin::App

namespace Kestrin::Testing {
// Runs the shared contract's tests with SqliteContractStore as their type parameter; "Sqlite"
// becomes the prefix of their names. It stands in this namespace so that the contract's names are
// found unqualified.
INSTANTIATE_TYPED_TEST_SUITE_P(Sqlite, ProductSettingsContract, SqliteContractStore);
}  // namespace Kestrin::Testing
