// A store decides its user's launch types, so whoever else can write its
// files could decide them: stores, folders and SQLite's files beside them
// that belong to another account, or that others may write, are refused
// with the path, its owner and its mode, and nothing is written.
//
// Another account's files need root to make; as anyone else these skip.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <kestrin/services/SqliteProductSettings.h>

#include "services/sqlite/SqliteTesting.h"
#include "support/FileBytes.h"
#include "support/FolderSwap.h"
#include "support/Process.h"
#include "support/TempFolder.h"

namespace Kestrin::App {
namespace {

using testing::HasSubstr;
using testing::Not;
namespace fs = std::filesystem;

constexpr unsigned kOtherAccount = 65534;

// Every file under `folder` with its bytes, owner and mode.
std::vector<std::string> everything(const fs::path& folder) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        struct stat info {};
        ::lstat(entry.path().c_str(), &info);
        std::string line = entry.path().string() + " " + std::to_string(info.st_uid) + " " +
                           std::to_string(info.st_mode);
        if (entry.is_regular_file()) line += " " + Kestrin::Testing::readFile(entry.path());
        files.push_back(line);
    }
    std::sort(files.begin(), files.end());
    return files;
}

class StoreTrust : public testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "making another account's files needs root";
        // The other account must reach what it plants.
        fs::permissions(folder_.path(), fs::perms::owner_all | fs::perms::group_read |
                                            fs::perms::group_exec | fs::perms::others_read |
                                            fs::perms::others_exec);
    }

    // A start as this test's own user.
    Kestrin::Testing::ProcessResult start(const std::string& store) const {
        return Kestrin::Testing::run(
            LAUNCH_HOST_PATH,
            {"start", "--store", store, "--app", "A", "--version", "1.4.2", "--json"},
            folder_.path().string());
    }

    // The start is refused in one line that names `path`, its owner and its
    // mode, and every file stays as it was.
    void expectRefusedUntouched(const std::string& store, const std::string& path,
                                const std::string& ownerAndMode) const {
        const auto before = everything(folder_.path());
        const auto result = start(store);
        EXPECT_EQ(result.exitCode, 1) << result.out;
        EXPECT_EQ(result.out, "");
        EXPECT_THAT(result.err, HasSubstr(path));
        EXPECT_THAT(result.err, HasSubstr(ownerAndMode));
        EXPECT_THAT(result.err, Not(HasSubstr("readonly database")));
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(everything(folder_.path()), before);
    }

    Kestrin::Testing::TempFolder folder_;
};

// The other account, unprivileged, plants a store of its own making in a
// shared folder (as /tmp is), with the answers it wants the user to get.
TEST_F(StoreTrust, StorePlantedByAnotherAccountIsRefused) {
    const fs::path shared = fs::path(folder_ / "shared");
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    const std::string planted = (shared / "store").string();
    const auto command = Kestrin::Testing::asUnprivileged(
        {"/bin/sh",
         {"-c",
          "\"$0\" install --store \"$1\" --datetime 2026-01-01 >/dev/null && "
          "\"$0\" start --store \"$1\" --app A --version 1.0.0 >/dev/null",
          LAUNCH_HOST_PATH, planted}},
        folder_.path().string(), {LAUNCH_HOST_PATH, {"--version"}});
    if (!command) GTEST_SKIP() << "no way to run launch-host as another account here";
    const auto planting =
        Kestrin::Testing::run(command->program, command->arguments, folder_.path().string());
    ASSERT_EQ(planting.exitCode, 0) << planting.err;
    struct stat info {};
    ASSERT_EQ(::stat((planted + "/settings.db").c_str(), &info), 0);
    ASSERT_EQ(info.st_uid, kOtherAccount);

    // Its folder is the other account's.
    expectRefusedUntouched(planted, planted + " is owned by uid 65534", "mode 0700");
    // Moved straight into the shared folder, the folder is one that anyone
    // may write.
    fs::rename(planted + "/settings.db", shared / "settings.db");
    expectRefusedUntouched(shared.string(), shared.string() + " is owned by uid 0", "mode 1777");
}

// What another account, or anyone, could change in a store that is the
// user's own otherwise: the database and each of SQLite's files beside it.
TEST_F(StoreTrust, FilesOfOthersInTheUsersStoreAreRefused) {
    struct Case {
        const char* file;  // beside the database, or the database itself ("")
        unsigned owner;
        fs::perms mode;
        const char* ownerAndMode;
    };
    const fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
    const Case cases[] = {
        {"", kOtherAccount, ownerOnly, "owned by uid 65534, mode 0600"},
        {"", 0, ownerOnly | fs::perms::others_write, "owned by uid 0, mode 0602"},
        {"-shm", kOtherAccount, ownerOnly | fs::perms::group_read | fs::perms::others_read,
         "-shm is owned by uid 65534, mode 0644"},
        {"-wal", kOtherAccount, ownerOnly, "-wal is owned by uid 65534, mode 0600"},
        {"-shm", 0, ownerOnly | fs::perms::group_write, "-shm is owned by uid 0, mode 0620"},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("settings.db") + c.file + " " + c.ownerAndMode);
        const std::string store = folder_ / ("store" + std::to_string(++number));
        ASSERT_EQ(start(store).exitCode, 0);
        const std::string path = store + "/settings.db" + c.file;
        // The files beside the database are gone once no connection holds
        // it; plant one as another account would leave it.
        if (!fs::exists(path)) Kestrin::Testing::writeFile(path, "");
        ASSERT_EQ(::chown(path.c_str(), c.owner, c.owner), 0);
        fs::permissions(path, c.mode);
        expectRefusedUntouched(store, store + "/settings.db", c.ownerAndMode);
    }
}

// SQLite's files beside a store must be its user's alone, root's too: a
// shared memory file that a root process left behind, which the user cannot
// write, is refused by name rather than failing every start with "attempt
// to write a readonly database".
TEST_F(StoreTrust, RootsFilesBesideAUsersStoreAreRefused) {
    const std::string store = folder_ / "users";
    fs::create_directory(store);
    ASSERT_EQ(::chown(store.c_str(), kOtherAccount, kOtherAccount), 0);
    fs::permissions(store, fs::perms::owner_all);
    const auto asUser = [&] {
        const auto command = Kestrin::Testing::asUnprivileged(
            {LAUNCH_HOST_PATH, {"start", "--store", store, "--app", "A", "--version", "1.4.2"}},
            folder_.path().string(), {LAUNCH_HOST_PATH, {"--version"}});
        return command ? std::optional(Kestrin::Testing::run(command->program, command->arguments,
                                                             folder_.path().string()))
                       : std::nullopt;
    };
    const auto first = asUser();
    if (!first) GTEST_SKIP() << "no way to run launch-host as another account here";
    ASSERT_EQ(first->exitCode, 0) << first->err;
    // The user's own shared memory, kept from the first start, goes first.
    fs::remove(store + "/settings.db-shm");
    Kestrin::Testing::writeFile(store + "/settings.db-shm", "");
    fs::permissions(store + "/settings.db-shm", fs::perms::owner_read | fs::perms::owner_write |
                                                    fs::perms::group_read | fs::perms::others_read);
    const auto before = everything(folder_.path());
    const auto refused = asUser();
    EXPECT_EQ(refused->exitCode, 1);
    EXPECT_THAT(refused->err, HasSubstr("settings.db-shm is owned by uid 0, mode 0644"));
    EXPECT_THAT(refused->err, Not(HasSubstr("readonly database")));
    EXPECT_EQ(everything(folder_.path()), before);
}

// Reading another account's store is allowed (it decides nothing), but not
// one that others may write, nor through a listing's link.
TEST_F(StoreTrust, ReadOnlyListingReadsOtherAccountsStores) {
    const std::string store = folder_ / "theirs";
    ASSERT_EQ(start(store).exitCode, 0);
    ASSERT_EQ(::chown((store + "/settings.db").c_str(), kOtherAccount, kOtherAccount), 0);
    ASSERT_EQ(::chown(store.c_str(), kOtherAccount, kOtherAccount), 0);
    EXPECT_NO_THROW(SqliteProductSettings::open(store + "/settings.db", Testing::readOnly()));
    fs::permissions(store + "/settings.db", fs::perms::others_write, fs::perm_options::add);
    Testing::expectRefused(store + "/settings.db", Testing::readOnly(),
                           StoreError::Reason::RefusedForSafety, "mode 0602");
}

// Between the mkdir of a new store's folder and what follows, the account
// that may write the folder above puts a link to a root file in its place:
// the start is refused and the file keeps its mode.
TEST_F(StoreTrust, NewStoreFolderSwappedForALinkIsRefused) {
    const std::string users = folder_ / "users";
    fs::create_directory(users);
    ASSERT_EQ(::chown(users.c_str(), kOtherAccount, kOtherAccount), 0);
    const std::string secret = folder_ / "secret";
    Kestrin::Testing::writeFile(secret, "root's own");
    fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read);
    const std::string store = users + "/store";
    const auto run = Kestrin::Testing::runSwappingNewFolder(
        {LAUNCH_HOST_PATH, {"start", "--store", store, "--app", "A", "--version", "1.4.2"}}, store,
        secret, kOtherAccount, folder_.path().string());
    if (!run) GTEST_SKIP() << "strace cannot trace here";
    EXPECT_TRUE(run->swapped);
    EXPECT_EQ(run->result.exitCode, 1) << run->result.out;
    EXPECT_THAT(run->result.err, HasSubstr(store + " is a symbolic link"));
    struct stat info {};
    ASSERT_EQ(::stat(secret.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_EQ(Kestrin::Testing::readFile(secret), "root's own");
}

}  // namespace
}  // namespace Kestrin::App
