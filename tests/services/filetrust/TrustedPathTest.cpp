// The walk to a folder through trusted folders: links followed where a
// trusted folder holds them (in a sticky one, only trusted accounts' links),
// every folder on the way checked, sticky folders above the last accepted,
// and anything else refused naming the folder.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <kestrin/filetrust/TrustedPath.h>
#include <kestrin/services/StoreError.h>

#include "support/TempFolder.h"

namespace Kestrin::FileTrust {
namespace {

using testing::HasSubstr;
namespace fs = std::filesystem;

// Mode 0755: others may read and enter, but only the owner may write.
constexpr fs::perms kOpen = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec;

// A row fills either opens or refusal and leaves the other empty. The test decides by refusal:
// empty means that the path must open.
struct Case {
    const char* path;     // below the test's folder
    const char* opens;    // the folder it must open, below the test's folder
    const char* refusal;  // or what the refusal says
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.path; }

// Each case gets a freshly built tree of good folders, links and bad folders, and names one path
// through it.
class TrustedPath : public testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        const fs::path& root = folder_.path();
        fs::permissions(root, kOpen);
        fs::create_directories(root / "a/b");
        // Modes are set explicitly because newly created folders are subject to the umask: under
        // 002 this one would be 0775, just like the group-writable folder that has to be refused.
        fs::permissions(root / "a", kOpen);
        fs::permissions(root / "a/b", kOpen);
        // A relative target is resolved from the folder that holds the link, not from the working
        // directory, so this leads to the same folder as the absolute link below.
        fs::create_directory_symlink("a/b", root / "relative");
        fs::create_directory_symlink(root / "a/b", root / "absolute");
        // The link names itself, so following it never arrives anywhere; the walk has to give up
        // by counting links.
        fs::create_directory_symlink("loop", root / "loop");
        fs::create_directories(root / "group/x");
        // Mode 0775 without the sticky bit: refused both as the last folder and on the way to x.
        fs::permissions(root / "group", kOpen | fs::perms::group_write);
        fs::create_directories(root / "sticky/x");
        // Mode 1777 is accepted on the way to sticky/x but refused when sticky is itself the
        // folder asked for.
        fs::permissions(root / "sticky", fs::perms::all | fs::perms::sticky_bit);
        fs::permissions(root / "sticky/x", kOpen);
        // The link sits in a good folder but leads through a bad one, so this case passes only if
        // the folders of a link's target are checked as well as those spelled in the path.
        fs::create_directory_symlink("../group/x", root / "a/intogroup");
        std::FILE* file = std::fopen((root / "file").c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }

    Kestrin::Testing::TempFolder folder_;
};

TEST_P(TrustedPath, OpensOnlyThroughTrustedFolders) {
    const Case c = GetParam();
    const std::string path = folder_ / c.path;
    try {
        const Descriptor opened = openTrustedPath("record", path, Owners::UserOrRoot);
        // Failure comes in two forms: a StoreError, or an empty descriptor with the cause in
        // errno, which is why errno is printed here.
        ASSERT_TRUE(opened) << std::strerror(errno);
        // Comparing with a std::string compares the characters, not the pointers. A path that
        // opened although its row expects a refusal fails here.
        EXPECT_EQ(c.refusal, std::string()) << "opened";
        struct stat got {};
        struct stat expected {};
        ASSERT_TRUE(examine(opened.get(), got));
        ASSERT_EQ(::stat((folder_ / c.opens).c_str(), &expected), 0);
        // The inode shows that it is the same folder however it was reached; the paths differ when
        // a link was followed.
        EXPECT_EQ(got.st_ino, expected.st_ino);
    } catch (const App::StoreError& error) {
        // This must stop the test for a row that should open, since every cause contains the empty
        // string and the HasSubstr check below would pass.
        ASSERT_NE(c.refusal, std::string()) << error.what();
        EXPECT_EQ(error.reason(), App::StoreError::Reason::RefusedForSafety) << error.what();
        // The location is the label handed in as the first argument, not the path; the folder at
        // fault is named in the cause.
        EXPECT_EQ(error.location(), "record");
        EXPECT_THAT(error.cause(), HasSubstr(c.refusal));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, TrustedPath,
    testing::Values(Case{"a/b", "a/b", ""}, Case{"relative", "a/b", ""},
                    Case{"absolute", "a/b", ""}, Case{"a/../a/./b/", "a/b", ""},
                    Case{"sticky/x", "sticky/x", ""}, Case{"group", "", "group is owned by uid"},
                    Case{"group/x", "", "group is owned by uid"},
                    Case{"a/intogroup", "", "group is owned by uid"},
                    Case{"sticky", "", "mode 1777"}, Case{"file/x", "", "file is not a folder"},
                    Case{"loop", "", "too many links"}),
    [](const testing::TestParamInfo<Case>& info) {
        // GoogleTest allows only letters, digits and underscores in these names, and they must be
        // unique. So "a/b" becomes "a_b_0", and the index keeps apart paths that differ only in
        // replaced characters.
        std::string name;
        for (const char* c = info.param.path; *c; ++c) {
            // The cast matters because isalnum is undefined for a negative char other than EOF.
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        }
        return name + "_" + std::to_string(info.index);
    });

TEST(TrustedPathForms, RelativePathIsAnError) {
    try {
        // A malformed request is reported as InputOutput, unlike an untrusted folder, which is
        // RefusedForSafety.
        openTrustedPath("record", "var/lib/kestrin", Owners::Root);
        ADD_FAILURE() << "opened";
    } catch (const App::StoreError& error) {
        EXPECT_EQ(error.reason(), App::StoreError::Reason::InputOutput);
        EXPECT_THAT(error.cause(), HasSubstr("not an absolute path"));
    }
}

TEST(TrustedPathForms, MissingFoldersAreNoneOrMade) {
    Kestrin::Testing::TempFolder folder;
    fs::permissions(folder.path(), kOpen);
    const std::string path = folder / "stage/var/lib";
    // Successful calls need not reset errno, so it is cleared first to keep an older ENOENT from
    // satisfying the check below.
    errno = 0;
    EXPECT_FALSE(openTrustedPath("record", path, Owners::UserOrRoot));
    EXPECT_EQ(errno, ENOENT);
    // Without a mode argument, looking for the path must not create even its first folder.
    EXPECT_FALSE(fs::exists(folder / "stage"));

    // This umask would cut a plain mkdir with 0755 down to 0700, so the modes checked below show
    // that the requested mode is met regardless of it. The umask belongs to the whole process and
    // is put back straight after the call.
    const mode_t umask = ::umask(077);
    const Descriptor made = openTrustedPath("record", path, Owners::UserOrRoot, 0755);
    ::umask(umask);
    EXPECT_TRUE(made);
    for (const std::string& each : {folder / "stage", folder / "stage/var", path}) {
        struct stat info {};
        ASSERT_EQ(::lstat(each.c_str(), &info), 0);
        // The mask drops the file type but keeps the setuid, setgid and sticky bits, so a stray
        // one of those would fail too.
        EXPECT_EQ(info.st_mode & 07777, 0755u) << each;
    }
}

// A folder of another account anywhere on the way, as root sees one.
TEST(TrustedPathForms, AnotherAccountsFolderOnTheWayIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "making another account's folder needs root";
    Kestrin::Testing::TempFolder folder;
    fs::permissions(folder.path(), kOpen);
    fs::create_directories(folder / "theirs/records");
    // Only the upper folder is given away; records stays root's, so the refusal has to come from a
    // folder on the way and not from the last one.
    ASSERT_EQ(::chown((folder / "theirs").c_str(), 65534, 65534), 0);
    try {
        openTrustedPath("record", folder / "theirs/records", Owners::Root);
        ADD_FAILURE() << "opened";
    } catch (const App::StoreError& error) {
        EXPECT_THAT(error.cause(), HasSubstr("theirs is owned by uid 65534, mode 0755"));
    }
}

// A link in a folder that others may write, as root meets one: followed
// only when it is root's, the follower's or the folder owner's, since anyone
// else who may write there may plant it and re-point it at will.
struct SharedFolderCase {
    // Also used as the test's name suffix, so it may hold only letters, digits and underscores.
    const char* name;
    mode_t folderMode;
    uid_t folderOwner;  // 0 is the follower itself
    uid_t linkOwner;    // 0 is the follower itself
    Owners owners;
    const char* refusal;  // empty: the link is followed
};

void PrintTo(const SharedFolderCase& c, std::ostream* out) { *out << c.name; }

class LinkInSharedFolder : public testing::TestWithParam<SharedFolderCase> {};

TEST_P(LinkInSharedFolder, IsFollowedOnlyForRootTheFollowerOrTheFolderOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "making another account's link needs root";
    const SharedFolderCase c = GetParam();
    Kestrin::Testing::TempFolder folder;
    fs::permissions(folder.path(), kOpen);
    fs::create_directories(folder / "records");
    fs::permissions(folder / "records", kOpen);
    fs::create_directory(folder / "shared");
    ASSERT_EQ(::chown((folder / "shared").c_str(), c.folderOwner, c.folderOwner), 0);
    // chmod ignores the umask, so the folder gets exactly the mode of the case, sticky bit
    // included.
    ASSERT_EQ(::chmod((folder / "shared").c_str(), c.folderMode), 0);
    fs::create_directory_symlink(folder / "records", folder / "shared/link");
    // lchown changes the link itself; chown would follow it and give away records instead.
    ASSERT_EQ(::lchown((folder / "shared/link").c_str(), c.linkOwner, c.linkOwner), 0);
    try {
        const Descriptor opened = openTrustedPath("record", folder / "shared/link", c.owners);
        ASSERT_TRUE(opened) << std::strerror(errno);
        EXPECT_EQ(c.refusal, std::string()) << "followed";
        struct stat got {};
        struct stat expected {};
        ASSERT_TRUE(examine(opened.get(), got));
        ASSERT_EQ(::stat((folder / "records").c_str(), &expected), 0);
        EXPECT_EQ(got.st_ino, expected.st_ino);
    } catch (const App::StoreError& error) {
        ASSERT_NE(c.refusal, std::string()) << error.what();
        EXPECT_EQ(error.reason(), App::StoreError::Reason::RefusedForSafety);
        EXPECT_THAT(error.cause(), HasSubstr(c.refusal));
    }
}

// Ownership is set by number, so these need no account entries; they only have to differ from
// root's 0 and from each other.
constexpr uid_t kOther = 65534;
constexpr uid_t kThird = 65533;

// The cases vary one thing at a time. Group write alone (01775) is enough to distrust another's
// link, while in a 0755 folder the same link is followed, because only the folder's owner can put
// one there. Where the folder is not root's, Owners::Anyone is passed so that the outcome turns on
// the link's owner: 65534 matches the folder and is followed, 65533 is refused.
INSTANTIATE_TEST_SUITE_P(
    Owners, LinkInSharedFolder,
    testing::Values(
        SharedFolderCase{"StickyOthersLink", 01777, 0, kOther, Owners::UserOrRoot,
                         "shared/link is a link of uid 65534"},
        SharedFolderCase{"StickyGroupWritableOthersLink", 01775, 0, kOther, Owners::UserOrRoot,
                         "shared/link is a link of uid 65534"},
        SharedFolderCase{"StickyFollowersLink", 01777, 0, 0, Owners::UserOrRoot, ""},
        SharedFolderCase{"StickyFolderOwnersLink", 01777, kOther, kOther, Owners::Anyone, ""},
        SharedFolderCase{"StickyThirdAccountsLink", 01777, kOther, kThird, Owners::Anyone,
                         "shared/link is a link of uid 65533"},
        SharedFolderCase{"UnwritableFolderOthersLink", 0755, 0, kOther, Owners::UserOrRoot, ""}),
    [](const testing::TestParamInfo<SharedFolderCase>& info) { return info.param.name; });

}  // namespace
}  // namespace Kestrin::FileTrust
