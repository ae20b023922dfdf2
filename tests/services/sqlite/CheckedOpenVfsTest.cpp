// The file layer that SQLite opens a store through checks the file it
// actually opened, so that a foreign database swapped in after the safety
// checks is refused before SQLite rolls its journal into it.
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <kestrin/filetrust/FileIdentity.h>

#include "CheckedOpenVfs.h"
#include "services/sqlite/SqliteTesting.h"
#include "support/FileBytes.h"
#include "support/RawSql.h"
#include "support/TempFolder.h"

namespace Kestrin::App::Sqlite {
namespace {

using Kestrin::Testing::readFile;

// Opens `path` through the checked layer, expecting a store of ours there
// when `expecting` (the file that `checked` names, by default `path`
// itself), and reads from it; SQLite's result.
int openAndRead(const std::string& path, bool expecting, const std::string& checked = "") {
    sqlite3* connection = nullptr;
    int result;
    {
        std::optional<ExpectedMainFile> expected;
        const auto identity = FileTrust::identityOf(checked.empty() ? path : checked);
        std::error_code absent;
        const auto logSize = std::filesystem::file_size(path + "-wal", absent);
        if (expecting) {
            expected.emplace(path, identity.value_or(FileTrust::FileIdentity{}),
                             absent ? 0 : static_cast<std::size_t>(logSize));
        }
        result =
            sqlite3_open_v2(path.c_str(), &connection, SQLITE_OPEN_READWRITE, checkedVfsName());
    }
    if (result == SQLITE_OK) {
        result = sqlite3_exec(connection, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr,
                              nullptr);
    }
    sqlite3_close(connection);
    return result;
}

TEST(CheckedOpenVfs, RefusesAForeignFileBeforeItsJournalIsRolledBack) {
    Kestrin::Testing::TempFolder folder;
    Testing::makeForeignWithHotJournal(folder / "foreign.db", folder / "swapped.db");
    const std::string swapped = folder / "swapped.db";
    const std::string file = readFile(swapped);
    const std::string journal = readFile(swapped + "-journal");

    EXPECT_EQ(openAndRead(swapped, true), SQLITE_CANTOPEN);
    EXPECT_EQ(openAndRead(swapped, false), SQLITE_CANTOPEN);
    EXPECT_EQ(readFile(swapped), file);
    EXPECT_EQ(readFile(swapped + "-journal"), journal);
}

TEST(CheckedOpenVfs, OpensAStoreOfOursWhateverItsLastCommit) {
    Kestrin::Testing::TempFolder folder;
    const std::string store = folder / "settings.db";
    Testing::writeStores(store, [](ISettingsTransaction& transaction) {
        transaction.productStore()->setString("DateTime", "x");
    });
    EXPECT_EQ(openAndRead(store, true), SQLITE_OK);
    Testing::writeStores(store, [](ISettingsTransaction& transaction) {
        transaction.productStore()->setInt("Later", 2);
    });
    EXPECT_EQ(openAndRead(store, true), SQLITE_OK);
    // Never without a check that asked for it.
    EXPECT_EQ(openAndRead(store, false), SQLITE_CANTOPEN);
}

TEST(CheckedOpenVfs, RefusesAStoreOfOursThatIsNotTheFileChecked) {
    Kestrin::Testing::TempFolder folder;
    const std::string store = folder / "settings.db";
    const std::string other = folder / "other.db";
    for (const auto& path : {store, other}) {
        Testing::writeStores(path, [](ISettingsTransaction& transaction) {
            transaction.productStore()->setString("DateTime", "x");
        });
    }
    EXPECT_EQ(openAndRead(store, true, other), SQLITE_CANTOPEN);
    EXPECT_EQ(openAndRead(store, true, store), SQLITE_OK);
}

}  // namespace
}  // namespace Kestrin::App::Sqlite
