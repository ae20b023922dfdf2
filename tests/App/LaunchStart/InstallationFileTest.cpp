// The identity of an installation's file, on every platform: the same file
// keeps it, a fresh copy put in its place does not, and a file that is not
// there fails rather than stand in for nothing.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "App/LaunchStart/InstallationRecord.h"

namespace Kestrin::App {
namespace {

namespace fs = std::filesystem;

// A folder of the test's own (mkdtemp is not on every platform).
class InstallationFile : public testing::Test {
protected:
    InstallationFile() {
        const auto unique = std::chrono::steady_clock::now().time_since_epoch().count();
        folder_ = fs::temp_directory_path() / ("kestrin-file-" + std::to_string(unique));
        fs::create_directories(folder_);
    }
    ~InstallationFile() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    std::string write(const std::string& name) const {
        const fs::path path = folder_ / name;
        std::ofstream(path, std::ios::binary) << "the application";
        return path.string();
    }

    fs::path folder_;
};

TEST_F(InstallationFile, SameFileKeepsItsIdentityAndAFreshCopyHasAnother) {
    const std::string file = write("app");
    const std::string identity = InstallationFileIdentity(file);
    EXPECT_EQ(identity.rfind("file:", 0), 0u) << identity;
    EXPECT_EQ(InstallationFileIdentity(file), identity);

    // Another file held meanwhile keeps the old one's index from coming back.
    const std::string held = write("held");
    const std::string fresh = write("fresh");
    fs::rename(fresh, file);
    EXPECT_NE(InstallationFileIdentity(file), identity);
    EXPECT_NE(InstallationFileIdentity(held), identity);
}

TEST_F(InstallationFile, FolderServesToo) {
    EXPECT_EQ(InstallationFileIdentity(folder_.string()),
              InstallationFileIdentity(folder_.string()));
}

TEST_F(InstallationFile, MissingFileIsRefused) {
    EXPECT_THROW(InstallationFileIdentity((folder_ / "gone").string()), std::invalid_argument);
}

}  // namespace
}  // namespace Kestrin::App
