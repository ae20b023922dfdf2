// The lengths of a store's path: a store is made in a private file beside it
// whose name is longer than the store's, and SQLite is given the path with no
// links, so the lengths that count are that file's journal's, on that path.
// Every length up to each limit creates and opens the store; one byte more is
// refused as too long, before SQLite is asked, and leaves nothing behind.
#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <kestrin/services/SqliteProductSettings.h>

#include "services/sqlite/SqliteTesting.h"
#include "support/TempFolder.h"

namespace Kestrin::App {
namespace {

using Kestrin::Testing::TempFolder;
using Testing::expectRefused;
using Reason = StoreError::Reason;
namespace fs = std::filesystem;

// What a store's creation adds to its name: ".creating-", sixteen hex
// digits, then SQLite's "-journal".
constexpr std::size_t kCreationAdds = 10 + 16 + 8;
// SQLite's longest full name of a journal, and the file system's longest
// name.
constexpr std::size_t kSqliteLimit = 512;
constexpr std::size_t kNameLimit = 255;

// A path of `length` bytes in `folder` whose last name is `nameLength`
// bytes long, through folders of at most 200-byte names, which are made.
std::string pathOfLength(const fs::path& folder, std::size_t length, std::size_t nameLength) {
    std::string path = folder.string();
    std::size_t folders = length - path.size() - 1 - nameLength;  // each with its "/"
    while (folders > 0) {
        std::size_t name = std::min<std::size_t>(200, folders - 1);
        if (folders - name - 1 == 1) --name;  // no folder's name can be empty
        path += "/" + std::string(name, 'd');
        folders -= name + 1;
    }
    fs::create_directories(path);
    return path + "/" + std::string(nameLength, 's');
}

struct LengthCase {
    const char* name;
    std::size_t path;  // the database's whole path; 0 for a short one
    std::size_t last;  // its own name's length
    const char* refusal;
};

void PrintTo(const LengthCase& c, std::ostream* out) { *out << c.name; }

class StorePathLength : public testing::TestWithParam<LengthCase> {};

TEST_P(StorePathLength, CreatesUpToEachLimitAndRefusesPastIt) {
    const LengthCase c = GetParam();
    TempFolder folder;
    const std::size_t length = c.path ? c.path : folder.path().string().size() + 1 + c.last;
    const std::string path = pathOfLength(folder.path(), length, c.last);
    ASSERT_EQ(path.size(), length);
    const fs::path holder = fs::path(path).parent_path();
    if (*c.refusal) {
        expectRefused(path, {}, Reason::InputOutput, c.refusal);
        EXPECT_TRUE(fs::is_empty(holder));
        return;
    }
    Testing::writeStores(path, [](ISettingsTransaction& transaction) {
        transaction.productStore()->setString("DateTime", "x");
    });
    EXPECT_EQ(SqliteProductSettings::open(path)->beginTransaction()->productStore()->getString(
                  "DateTime", ""),
              "x");
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, StorePathLength,
    testing::Values(LengthCase{"PathOneBelowTheLimit", kSqliteLimit - kCreationAdds - 1, 11, ""},
                    LengthCase{"PathAtTheLimit", kSqliteLimit - kCreationAdds, 11, ""},
                    LengthCase{"PathOneAboveTheLimit", kSqliteLimit - kCreationAdds + 1, 11,
                               "path too long for SQLite (513 bytes"},
                    LengthCase{"Path490", 490, 11, "path too long for SQLite"},
                    LengthCase{"Path503", 503, 11, "path too long for SQLite"},
                    LengthCase{"Path504", 504, 11, "path too long for SQLite"},
                    LengthCase{"NameAtTheLimit", 0, kNameLimit - kCreationAdds, ""},
                    LengthCase{"NameOneAboveTheLimit", 0, kNameLimit - kCreationAdds + 1,
                               "the store's name is too long (256 bytes"}),
    [](const testing::TestParamInfo<LengthCase>& info) { return info.param.name; });

// A folder's name is the file system's affair alone: one of 250 bytes holds
// a store.
TEST(StorePathLengthOfFolders, LongFolderNameHoldsAStore) {
    TempFolder folder;
    const std::string path = folder / (std::string(250, 'f') + "/settings.db");
    Testing::writeStores(path, [](ISettingsTransaction& transaction) {
        transaction.productStore()->setString("DateTime", "x");
    });
    EXPECT_TRUE(fs::is_regular_file(path));
}

// A short link to a long folder is measured by the folder's own path, which
// is the one SQLite is given.
TEST(StorePathLengthOfFolders, ShortLinkToALongFolderIsMeasuredByTheFolder) {
    TempFolder folder;
    const fs::path deep = fs::path(pathOfLength(folder.path(), 616 + 1 + 11, 11)).parent_path();
    ASSERT_EQ(deep.string().size(), 616u);
    fs::create_directory_symlink(deep, folder / "short");
    expectRefused(folder / "short/settings.db", {}, Reason::InputOutput,
                  "path too long for SQLite (" + std::to_string(616 + 1 + 11 + kCreationAdds) +
                      " bytes for its creation's journal, in " + deep.string());
    EXPECT_TRUE(fs::is_empty(deep));
}

}  // namespace
}  // namespace Kestrin::App
