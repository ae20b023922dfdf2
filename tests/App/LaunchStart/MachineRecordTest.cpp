// A product installed for every user records its installation once, as
// root; each user's starts see it through their own product store, and a
// record that anyone but root could have changed is refused.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <kestrin/LaunchStart.h>

#include "support/FileBytes.h"
#include "support/TempFolder.h"

namespace Kestrin::App {
namespace {

using testing::HasSubstr;
namespace fs = std::filesystem;

const Core::Version kVersion142{1, 4, 2};
const Core::Version kVersion150{1, 5, 0};

class MachineRecord : public testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "a machine's installation is recorded by root";
        fs::create_directory(records_);
        fs::permissions(records_, fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
        ::setenv("KESTRIN_MACHINE_RECORDS", records_.c_str(), 1);
    }
    void TearDown() override { ::unsetenv("KESTRIN_MACHINE_RECORDS"); }

    std::string start(const std::string& application, const Core::Version& version) const {
        const auto settings = openDurableSettings("Demo", user_);
        const auto result = startApplication(*settings, application, version);
        return std::string(LaunchTypeText(result.productLaunchType)) + "/" +
               LaunchTypeText(result.applicationLaunchType);
    }

    Kestrin::Testing::TempFolder folder_;
    std::string records_ = folder_ / "records";
    std::string user_ = folder_ / "user";
};

// The package's life as its maintainer scripts record it and a user starts.
TEST_F(MachineRecord, UsersSeeEveryInstallationOfTheMachine) {
    EXPECT_EQ(machineInstallationTime("Demo"), std::nullopt);
    EXPECT_EQ(machineInstallationLocation("Demo"), records_ + "/Demo");

    recordMachineInstallation("Demo", "2026-12-01T09:30:00Z");
    EXPECT_EQ(machineInstallationTime("Demo"), "2026-12-01T09:30:00Z");
    EXPECT_EQ(start("Editor", kVersion142), "JustInstalled/JustInstalled");
    EXPECT_EQ(start("Editor", kVersion142), "UsualLaunch/UsualLaunch");
    // The user's own installation record does not hide the machine's.
    recordInstallation(*openDurableSettings("Demo", user_), "the user's own");
    EXPECT_EQ(start("Editor", kVersion142), "UsualLaunch/UsualLaunch");

    const std::string now = recordMachineInstallation("Demo");
    EXPECT_THAT(now, testing::MatchesRegex("20[0-9-]+T[0-9:.]+Z"));
    EXPECT_EQ(start("Editor", kVersion142), "Reinstalled/Reinstalled");
    recordMachineInstallation("Demo", "2027-01-05T10:00:00Z");
    EXPECT_EQ(start("Editor", kVersion150), "Updated/Updated");

    struct stat info {};
    ASSERT_EQ(::stat((records_ + "/Demo/DateTime").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_EQ(Kestrin::Testing::readFile(records_ + "/Demo/DateTime"), "2027-01-05T10:00:00Z");
}

// Whoever else could write the record, its folder or the folder above
// could decide every user's starts.
TEST_F(MachineRecord, RecordsOthersCouldChangeAreRefused) {
    struct Case {
        const char* name;
        void (*spoil)(const std::string& folder);
        const char* cause;
    };
    const Case cases[] = {
        {"a record of another account",
         [](const std::string& folder) {
             ASSERT_EQ(::chown((folder + "/DateTime").c_str(), 65534, 65534), 0);
         },
         "owned by uid 65534, mode 0644"},
        {"a record others may write",
         [](const std::string& folder) {
             fs::permissions(folder + "/DateTime", fs::perms::others_write, fs::perm_options::add);
         },
         "mode 0646"},
        {"a folder others may write",
         [](const std::string& folder) { fs::permissions(folder, fs::perms::all); }, "mode 0777"},
        {"a link",
         [](const std::string& folder) {
             fs::rename(folder + "/DateTime", folder + "/elsewhere");
             fs::create_symlink(folder + "/elsewhere", folder + "/DateTime");
         },
         "symbolic link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(records_ + "/Demo");
        recordMachineInstallation("Demo", "2026-12-01T09:30:00Z");
        c.spoil(records_ + "/Demo");
        try {
            machineInstallationTime("Demo");
            ADD_FAILURE() << "trusted";
        } catch (const StoreError& error) {
            EXPECT_EQ(error.reason(), StoreError::Reason::RefusedForSafety);
            EXPECT_THAT(error.what(), HasSubstr(c.cause));
        }
        // A start refuses too, rather than decide without the record.
        EXPECT_THROW(start("Editor", kVersion142), StoreError);
        fs::permissions(records_ + "/Demo", fs::perms::owner_all | fs::perms::group_read |
                                                fs::perms::group_exec | fs::perms::others_read |
                                                fs::perms::others_exec);
    }
}

}  // namespace
}  // namespace Kestrin::App
