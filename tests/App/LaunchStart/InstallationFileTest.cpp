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

// Only a regular file stands in for a record: a folder's identity would
// change with every file made in it, and a missing file stands for nothing.
TEST_F(InstallationFile, WhatIsNoRegularFileIsRefused) {
    const fs::path folder = folder_ / "folder";
    fs::create_directories(folder);
    struct Case {
        const char* name;
        fs::path path;
        const char* reason;
    };
    for (const Case& c : {Case{"a folder", folder, "not a regular file"},
                          Case{"a missing file", folder_ / "gone", "installation file"}}) {
        SCOPED_TRACE(c.name);
        try {
            InstallationFileIdentity(c.path.string());
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
        }
    }
}

}  // namespace
}  // namespace Kestrin::App
