// Folders made by descriptor: the mode set through the folder that was made,
// whatever the umask; one that existed left as it was; a link or a file at
// the name refused with its target untouched.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <kestrin/filetrust/Descriptor.h>
#include <kestrin/filetrust/FolderCreation.h>
#include <kestrin/services/StoreError.h>

#include "support/TempFolder.h"

namespace Kestrin::FileTrust {
namespace {

using testing::HasSubstr;
namespace fs = std::filesystem;

// Reads the entry itself with lstat, so a link would show its own mode and not its target's. The
// mask keeps the permission, set-id and sticky bits and drops the file type. If lstat fails, the
// expectation records it and the zeroed struct yields 0.
mode_t modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

class FolderCreation : public testing::Test {
protected:
    // Must stay declared before parent_: members are initialised in order of declaration, and
    // parent_ opens this folder's path.
    Kestrin::Testing::TempFolder folder_;
    Descriptor parent_ = openFolder(folder_.path().string());
};

TEST_F(FolderCreation, MadeFolderHasItsModeWhateverTheUmask) {
    for (const mode_t mode : {mode_t{0700}, mode_t{0755}}) {
        // The mode is written in decimal, so 0700 gives "made-448" and 0755 gives "made-493".
        // Different names make each round create a folder instead of finding the last one.
        const std::string name = "made-" + std::to_string(mode);
        // With this umask a plain mkdir asking for 0755 would leave 0700. The umask belongs to the
        // whole process, so it is put back before any assertion can leave the test.
        const mode_t umask = ::umask(077);
        const MadeFolder made = makeFolderAt(parent_.get(), name, mode, "store", name);
        ::umask(umask);
        EXPECT_TRUE(made.created);
        EXPECT_EQ(modeOf(folder_ / name), mode);
        struct stat opened {};
        struct stat named {};
        ASSERT_TRUE(examine(made.folder.get(), opened));
        ASSERT_EQ(::lstat((folder_ / name).c_str(), &named), 0);
        // Equal inodes show that the returned descriptor is open on the very folder that now has
        // the name.
        EXPECT_EQ(opened.st_ino, named.st_ino);
    }
}

TEST_F(FolderCreation, ExistingFolderIsOpenedAndLeftAsItIs) {
    fs::create_directory(folder_ / "there");
    // Sets 0777 exactly, whatever the umask. The call below asks for 0700, so a mode that is still
    // 0777 afterwards shows that nothing was applied to the existing folder.
    fs::permissions(folder_ / "there", fs::perms::all);
    const MadeFolder made = makeFolderAt(parent_.get(), "there", 0700, "store", "there");
    EXPECT_FALSE(made.created);
    EXPECT_TRUE(made.folder);
    EXPECT_EQ(modeOf(folder_ / "there"), 0777u);
}

TEST_F(FolderCreation, LinkOrFileAtTheNameIsRefused) {
    fs::create_directory(folder_ / "target");
    // This is 0704, a mode that differs from the 0755 requested below, so a change made through
    // the link would show in the last checks. The file's 0400 serves the same end.
    fs::permissions(folder_ / "target", fs::perms::owner_all | fs::perms::others_read);
    fs::create_directory_symlink(folder_ / "target", folder_ / "link");
    std::FILE* file = std::fopen((folder_ / "file").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    fs::permissions(folder_ / "file", fs::perms::owner_read);
    const struct {
        const char* name;
        const char* cause;
    } cases[] = {{"link", "link is a symbolic link"}, {"file", "file is not a folder"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            makeFolderAt(parent_.get(), c.name, 0755, "store", c.name);
            ADD_FAILURE() << "made";
        } catch (const App::StoreError& error) {
            EXPECT_EQ(error.reason(), App::StoreError::Reason::RefusedForSafety);
            // The fourth argument comes back as the error's location, while the name passed fifth
            // appears in its cause.
            EXPECT_EQ(error.location(), "store");
            EXPECT_THAT(error.cause(), HasSubstr(c.cause));
        }
    }
    EXPECT_EQ(modeOf(folder_ / "target"), 0704u);
    EXPECT_EQ(modeOf(folder_ / "file"), 0400u);
}

}  // namespace
}  // namespace Kestrin::FileTrust
