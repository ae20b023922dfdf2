// Links above a store's folder are followed: /home may be a link to
// /var/home, ~/.local may live on another disk and be linked back. Only the
// database file and SQLite's files beside it are refused as links, so that
// no link can make another file a settings database.
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <kestrin/services/SqliteProductSettings.h>

#include "services/sqlite/SqliteTesting.h"
#include "support/FileBytes.h"
#include "support/Process.h"
#include "support/TempFolder.h"

namespace Kestrin::App {
namespace {

using testing::HasSubstr;
namespace fs = std::filesystem;

struct Layout {
    const char* name;
    // Makes the home folder in `root` with a link on its way; returns the
    // home's path through that link.
    std::string (*make)(const fs::path& root);
};

const Layout kLayouts[] = {
    {"/home is a link to /var/home",
     [](const fs::path& root) {
         fs::create_directories(root / "var/home/alice");
         fs::create_directory_symlink("var/home", root / "home");
         return (root / "home/alice").string();
     }},
    {"~/.local is a link to another disk",
     [](const fs::path& root) {
         fs::create_directories(root / "home/alice");
         fs::create_directories(root / "disk/local");
         fs::create_directory_symlink("../../disk/local", root / "home/alice/.local");
         return (root / "home/alice").string();
     }},
};

void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.name; }

class StoreBelowLinks : public testing::TestWithParam<Layout> {
protected:
    void SetUp() override { home_ = GetParam().make(folder_.path()); }

    // A start through launch-host of the product Demo at its default store.
    Kestrin::Testing::ProcessResult start() const {
        return Kestrin::Testing::run(
            "/usr/bin/env",
            {"-u", "XDG_STATE_HOME", "HOME=" + home_, LAUNCH_HOST_PATH, "start", "--product",
             "Demo", "--app", "A", "--version", "1.4.2", "--json"},
            folder_.path().string());
    }

    Kestrin::Testing::TempFolder folder_;
    std::string home_;
};

TEST_P(StoreBelowLinks, NewAndExistingStoresOpenThroughTheStore) {
    const std::string store = home_ + "/.local/state/kestrin/Demo/settings.db";
    Testing::writeStores(store, [](ISettingsTransaction& transaction) {
        transaction.productStore()->setString("DateTime", "2026-12-01");
    });
    const auto settings = SqliteProductSettings::open(store, Testing::failIfMissing());
    const auto transaction = settings->beginTransaction();
    EXPECT_EQ(transaction->productStore()->getString("DateTime", ""), "2026-12-01");
}

TEST_P(StoreBelowLinks, NewAndExistingStoresStartThroughLaunchHost) {
    const auto first = start();
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_THAT(first.out, HasSubstr("\"product\":\"JustInstalled\""));
    const auto again = start();
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_THAT(again.out, HasSubstr("\"product\":\"UsualLaunch\""));
}

// Below the same links, a link as the database or beside it is refused as
// before.
TEST_P(StoreBelowLinks, LinksAsTheFileOrBesideItAreStillRefused) {
    const std::string folder = home_ + "/store";
    const std::string store = folder + "/settings.db";
    const std::string other = folder_ / "other.db";
    Testing::writeStores(other, [](ISettingsTransaction&) {});
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        SCOPED_TRACE(std::string("settings.db") + suffix);
        fs::remove_all(folder);
        Testing::writeStores(store, [](ISettingsTransaction&) {});
        const std::string link = store + suffix;
        fs::remove(link);
        fs::create_symlink(other, link);
        Testing::expectRefused(store, {}, StoreError::Reason::RefusedForSafety, "a symbolic link");
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, StoreBelowLinks, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<Layout>& info) {
                             return info.index == 0 ? std::string("HomeLinked")
                                                    : std::string("LocalLinked");
                         });

}  // namespace
}  // namespace Kestrin::App
