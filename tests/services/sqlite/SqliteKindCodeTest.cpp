// The kind recorded with each value is part of the file format: a file of
// the first schema, as that version wrote it, reads back with every value
// and kind, and a store written now records the same kind codes.
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <kestrin/services/SqliteProductSettings.h>

#include "services/sqlite/SqliteTesting.h"
#include "support/FileBytes.h"
#include "support/TempFolder.h"

namespace Kestrin::App {
namespace {

using Kestrin::Testing::readFile;
using Kestrin::Testing::TempFolder;
using Kestrin::Testing::writeFile;
using testing::ElementsAre;
using Testing::listing;
using Testing::writeStores;

// The explicit length keeps the NUL and the three letters after it: 20 characters of date, the NUL
// and "nul" make 24. Built from the bare literal, the string would end at 20 and no longer show
// that a text survives a NUL inside it.
const std::string kText("2026-12-01T09:30:00Z\0nul", 24);

// "SCOPE KEY KIND TYPEOF" for every row of the product and its applications
// (the store's own entries aside), as SQLite holds it.
std::vector<std::string> rawKinds(const std::string& path) {
    sqlite3* db = nullptr;
    std::vector<std::string> rows;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a connection even when opening fails, so it is closed on this
        // path too.
        sqlite3_close(db);
        ADD_FAILURE() << "cannot open " << path;
        return rows;
    }
    sqlite3_stmt* statement = nullptr;
    // SQLite never finds a blob equal to a text, so the scope to leave out is cast to a blob
    // before it is compared. If the statement cannot be prepared, it stays null, the loop does not
    // run, and the empty result fails the callers' comparison.
    sqlite3_prepare_v2(db,
                       "SELECT CAST(scope AS TEXT), CAST(key AS TEXT), kind, typeof(value)"
                       " FROM settings WHERE scope <> CAST('store' AS BLOB) ORDER BY scope, key",
                       -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        std::string row;
        for (int column = 0; column < 4; ++column) {
            if (column) row += ' ';
            // SQLite renders the integer kind as text here. The pointer holds only until the next
            // step, so its characters are copied into the row at once.
            row += reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        }
        rows.push_back(row);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

// Sorted as the query sorts, by scope and then key. Three kinds share the storage type integer, so
// only the code tells a bool (3) from an int32 (1) or an int64 (2).
const std::vector<std::string> kFirstSchemaKinds = {
    "application/Editor bool 3 integer",
    "application/Editor int32 1 integer",
    "application/Editor int64 2 integer",
    "application/Editor text 0 blob",
    "product bool 3 integer",
    "product int32 1 integer",
    "product int64 2 integer",
    "product text 0 blob",
};

TEST(SqliteKindCode, AFileOfTheFirstSchemaReadsBackWhole) {
    TempFolder folder;
    const std::string path = folder / "settings.db";
    // The test works on a copy, so opening the store cannot alter the fixture.
    writeFile(path, readFile(KIND_FIXTURE_PATH));
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    // Read before the store opens the copy, so these rows are the fixture's own.
    ASSERT_EQ(rawKinds(path), kFirstSchemaKinds) << "the fixture is not the one committed";

    const auto settings = SqliteProductSettings::open(path);
    EXPECT_THAT(listing(*settings),
                ElementsAre("<product> bool bool true", "<product> int32 int32 -2147483648",
                            "<product> int64 int64 -9000000000000000000 wide",
                            "<product> text text '" + kText + "'", "Editor bool bool false",
                            "Editor int32 int32 2147483647", "Editor int64 int64 5000000000 wide",
                            "Editor text text ''"));
    const auto transaction = settings->beginTransaction();
    const auto product = transaction->productStore();
    const auto editor = transaction->applicationStore("Editor");
    // In these eight reads the fallback differs from the value expected, so a missing entry cannot
    // pass for a stored one.
    EXPECT_EQ(product->getString("text", ""), kText);
    EXPECT_EQ(product->getInt("int32", 0), INT32_MIN);
    EXPECT_EQ(product->getInt64("int64", 0), INT64_C(-9000000000000000000));
    EXPECT_TRUE(product->getBool("bool", false));
    // An empty text is still an entry: it is contained, and reads as "" instead of the fallback.
    EXPECT_TRUE(editor->contains("text"));
    EXPECT_EQ(editor->getString("text", "absent"), "");
    EXPECT_EQ(editor->getInt("int32", 0), INT32_MAX);
    EXPECT_EQ(editor->getInt64("int64", 0), INT64_C(5000000000));
    EXPECT_FALSE(editor->getBool("bool", true));
    // A read of another kind is a read of nothing.
    EXPECT_EQ(product->getInt64("int32", 7), 7);
    // The bool is held as an integer too, so the fallback 7 comes back only because the kind is
    // compared.
    EXPECT_EQ(product->getInt("bool", 7), 7);
}

TEST(SqliteKindCode, AStoreWrittenNowRecordsTheSameKinds) {
    TempFolder folder;
    const std::string path = folder / "settings.db";
    writeStores(path, [](ISettingsTransaction& transaction) {
        const auto product = transaction.productStore();
        product->setString("text", kText);
        product->setInt("int32", INT32_MIN);
        product->setInt64("int64", INT64_C(-9000000000000000000));
        product->setBool("bool", true);
        const auto editor = transaction.applicationStore("Editor");
        // The empty text must still produce a row, with kind 0 and a blob.
        editor->setString("text", "");
        editor->setInt("int32", INT32_MAX);
        editor->setInt64("int64", INT64_C(5000000000));
        editor->setBool("bool", false);
    });
    // The order of the writes does not matter, since the rows are read back sorted.
    EXPECT_EQ(rawKinds(path), kFirstSchemaKinds);
}

}  // namespace
}  // namespace Kestrin::App
