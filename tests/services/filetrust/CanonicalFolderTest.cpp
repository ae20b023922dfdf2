// The link-free path of an opened folder: found through links, and never an
// answer remembered from before once the folder has moved.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <kestrin/filetrust/CanonicalFolder.h>
#include <kestrin/filetrust/Descriptor.h>

#include "support/TempFolder.h"

namespace Kestrin::FileTrust {
namespace {

namespace fs = std::filesystem;

TEST(CanonicalFolder, IsTheFoldersPathWithoutLinksWhereverItMoves) {
    Kestrin::Testing::TempFolder folder;
    fs::create_directories(folder / "real/store");
    fs::create_directory_symlink("real", folder / "link");
    const std::string openedAs = folder / "link/store";
    const Descriptor opened = openFolder(openedAs);
    ASSERT_TRUE(opened);
    struct stat info {};
    ASSERT_TRUE(examine(opened.get(), info));
    const std::string real = fs::canonical(folder / "real/store").string();
    EXPECT_EQ(canonicalPathOf(opened.get(), openedAs, info), real);
    // Asked again, the same.
    EXPECT_EQ(canonicalPathOf(opened.get(), openedAs, info), real);

    fs::rename(folder / "real/store", folder / "real/moved");
    fs::create_directory(folder / "real/store");
    EXPECT_EQ(canonicalPathOf(opened.get(), openedAs, info),
              fs::canonical(folder / "real/moved").string());
}

}  // namespace
}  // namespace Kestrin::FileTrust
