// A product installed for every user records its installation once, as
// root; each user's starts see it through their own product store, and a
// record that anyone but root could have changed is refused.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <kestrin/LaunchStart.h>

#include "support/FileBytes.h"
#include "support/FolderSwap.h"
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

// A record that no installation writes is refused, not taken for the
// machine's: an empty one would hide the user's own record.
TEST_F(MachineRecord, MalformedRecordsAreRefused) {
    struct Case {
        const char* name;
        std::string text;
        const char* cause;
    };
    const Case cases[] = {{"empty", "", "empty"},
                          {"longer than a record", std::string(4097, '2'), "longer than"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recordMachineInstallation("Demo", "2026-12-01T09:30:00Z");
        Kestrin::Testing::writeFile(records_ + "/Demo/DateTime", c.text);
        try {
            machineInstallationTime("Demo");
            ADD_FAILURE() << "the record was read";
        } catch (const StoreError& error) {
            EXPECT_EQ(error.reason(), StoreError::Reason::Damaged);
            EXPECT_THAT(error.what(), HasSubstr(c.cause));
        }
        EXPECT_THROW(start("Editor", kVersion142), StoreError);
    }
}

// A writer killed between creating its staged record and renaming it
// leaves the staged file behind. The next writer may have the same process
// ID (every container's first process is 1): it must still record.
TEST_F(MachineRecord, StagedFilesOfKilledWritersStopNoOne) {
    recordMachineInstallation("Demo", "2026-12-01T09:30:00Z");
    for (const std::string& pid : {std::string("1"), std::to_string(::getpid())}) {
        Kestrin::Testing::writeFile(records_ + "/Demo/DateTime.new-" + pid, "a killed writer's");
    }
    EXPECT_EQ(recordMachineInstallation("Demo", "2027-01-05T10:00:00Z"), "2027-01-05T10:00:00Z");
    EXPECT_EQ(machineInstallationTime("Demo"), "2027-01-05T10:00:00Z");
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

// A root process runs with its user's environment (sudo -E, su without -):
// the records folder may be the user's choice, and the writer must not be led
// into writing, or reporting installed, what every reader would refuse.
class MachineRecordWriter : public MachineRecord {
protected:
    void SetUp() override {
        MachineRecord::SetUp();
        if (IsSkipped()) return;
        fs::permissions(folder_.path(), kOpen);
        // A root-only file that an attack would overwrite or open up.
        fs::create_directory(secret_);
        fs::permissions(secret_, fs::perms::owner_all);
        Kestrin::Testing::writeFile(secret_ + "/DateTime", "root's own");
        fs::permissions(secret_ + "/DateTime", fs::perms::owner_read | fs::perms::owner_write);
    }

    // Expects the writer and the reader to refuse the records, saying
    // `cause`, with the root-only file untouched.
    void expectRefusedAlike(const char* cause) const {
        try {
            recordMachineInstallation("Demo", "2026-12-01T09:30:00Z");
            ADD_FAILURE() << "recorded";
        } catch (const StoreError& error) {
            EXPECT_EQ(error.reason(), StoreError::Reason::RefusedForSafety) << error.what();
            EXPECT_THAT(error.what(), HasSubstr(cause));
        }
        try {
            const auto read = machineInstallationTime("Demo");
            // Nothing to read is as good as a refusal, where nothing was made.
            EXPECT_EQ(read, std::nullopt);
        } catch (const StoreError& error) {
            EXPECT_EQ(error.reason(), StoreError::Reason::RefusedForSafety) << error.what();
        }
        struct stat info {};
        ASSERT_EQ(::stat((secret_ + "/DateTime").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        EXPECT_EQ(Kestrin::Testing::readFile(secret_ + "/DateTime"), "root's own");
    }

    // Records to be made in a folder of the user's.
    void usersFolderForRace() const {
        fs::create_directory(users_);
        ASSERT_EQ(::chown(users_.c_str(), kUser, kUser), 0);
        fs::permissions(users_, kOpen);
        ::setenv("KESTRIN_MACHINE_RECORDS", (users_ + "/records").c_str(), 1);
    }

    static constexpr fs::perms kOpen = fs::perms::owner_all | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read |
                                       fs::perms::others_exec;
    static constexpr unsigned kUser = 65534;
    std::string secret_ = folder_ / "secret";
    std::string users_ = folder_ / "users";
};

// Each way to point root's writer at records that a reader refuses, or
// through them at another file.
TEST_F(MachineRecordWriter, WritesOnlyWhatTheReaderTrusts) {
    struct Case {
        const char* name;
        std::function<void()> plant;
        const char* cause;
    };
    const auto usersFolder = [this] {
        fs::create_directory(users_);
        ASSERT_EQ(::chown(users_.c_str(), kUser, kUser), 0);
        fs::permissions(users_, kOpen);
    };
    const auto linkDemo = [this](const std::string& in) {
        fs::create_directory_symlink(secret_, in + "/Demo");
        ASSERT_EQ(::lchown((in + "/Demo").c_str(), kUser, kUser), 0);
    };
    const Case cases[] = {
        {"a records folder its group may write",
         [this] { fs::permissions(records_, kOpen | fs::perms::group_write); }, "mode 0775"},
        {"a product folder its group may write",
         [this] {
             fs::create_directory(records_ + "/Demo");
             fs::permissions(records_ + "/Demo", kOpen | fs::perms::group_write);
         },
         "Demo is owned by uid 0, mode 0775"},
        {"a records folder of the user's",
         [this] { ASSERT_EQ(::chown(records_.c_str(), kUser, kUser), 0); },
         "records is owned by uid 65534"},
        {"root's records folder inside the user's folder",
         [&] {
             usersFolder();
             fs::create_directory(users_ + "/records");
             fs::permissions(users_ + "/records", kOpen);
             ::setenv("KESTRIN_MACHINE_RECORDS", (users_ + "/records").c_str(), 1);
         },
         "users is owned by uid 65534"},
        {"the user's link Demo to a root-only folder, in the user's records",
         [&] {
             usersFolder();
             linkDemo(users_);
             ::setenv("KESTRIN_MACHINE_RECORDS", users_.c_str(), 1);
         },
         "users is owned by uid 65534"},
        {"a link Demo to a root-only folder, in root's records", [&] { linkDemo(records_); },
         "symbolic link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(records_);
        fs::remove_all(users_);
        fs::create_directory(records_);
        fs::permissions(records_, kOpen);
        ::setenv("KESTRIN_MACHINE_RECORDS", records_.c_str(), 1);
        c.plant();
        expectRefusedAlike(c.cause);
    }
}

// Between the writer's mkdir and what it does next by name, the user puts a
// link to a root-only file where the new records folder was.
TEST_F(MachineRecordWriter, NewRecordsFolderSwappedForALinkOpensNothingUp) {
    usersFolderForRace();
    const auto run = Kestrin::Testing::runSwappingNewFolder(
        {LAUNCH_HOST_PATH, {"install", "--machine", "--product", "Demo"}}, users_ + "/records",
        secret_ + "/DateTime", kUser, folder_.path().string());
    if (!run) GTEST_SKIP() << "strace cannot trace here";
    // A writer that refuses the user's folder makes nothing there, so there
    // may be nothing to swap; the root-only file must keep its mode either way.
    EXPECT_EQ(run->result.exitCode, 1) << run->result.err;
    EXPECT_THAT(run->result.err, HasSubstr("users is owned by uid 65534"));
    struct stat info {};
    ASSERT_EQ(::stat((secret_ + "/DateTime").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(Kestrin::Testing::readFile(secret_ + "/DateTime"), "root's own");
}

// The records folder is taken as given only when it is absolute: a relative
// one, as a staged root's "stage/var/lib/kestrin", would otherwise have been
// read as the running system's.
TEST_F(MachineRecord, RelativeRecordsFolderIsAnError) {
    ::setenv("KESTRIN_MACHINE_RECORDS", "stage/var/lib/kestrin", 1);
    // Asserted first: where the location falls back, the other calls would
    // write the running system's record.
    ASSERT_THROW(machineInstallationLocation("Demo"), StoreError);
    try {
        machineInstallationTime("Demo");
        ADD_FAILURE() << "read";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.reason(), StoreError::Reason::InputOutput);
        EXPECT_THAT(error.what(), HasSubstr("must be an absolute path"));
    }
    EXPECT_THROW(recordMachineInstallation("Demo", "2026-12-01T09:30:00Z"), StoreError);
    EXPECT_THROW(start("Editor", kVersion142), StoreError);
}

// A staged root's records folder, $DPKG_ROOT/var/lib/kestrin, is made from
// nothing, every folder 0755 whatever the umask; a records folder reached
// through a link that root made is followed.
TEST_F(MachineRecord, StagedAndLinkedRecordsFoldersServe) {
    const std::string staged = folder_ / "stage/var/lib/kestrin";
    ::setenv("KESTRIN_MACHINE_RECORDS", staged.c_str(), 1);
    const mode_t umask = ::umask(077);
    recordMachineInstallation("Demo", "2026-12-01T09:30:00Z");
    ::umask(umask);
    for (const std::string& folder : {folder_ / "stage", folder_ / "stage/var",
                                      folder_ / "stage/var/lib", staged, staged + "/Demo"}) {
        struct stat info {};
        ASSERT_EQ(::stat(folder.c_str(), &info), 0) << folder;
        EXPECT_EQ(info.st_mode & 07777, 0755u) << folder;
    }
    EXPECT_EQ(machineInstallationTime("Demo"), "2026-12-01T09:30:00Z");

    fs::create_directory_symlink("stage/var/lib/kestrin", folder_ / "linked");
    ::setenv("KESTRIN_MACHINE_RECORDS", (folder_ / "linked").c_str(), 1);
    EXPECT_EQ(machineInstallationTime("Demo"), "2026-12-01T09:30:00Z");
    recordMachineInstallation("Demo", "2027-01-05T10:00:00Z");
    EXPECT_EQ(Kestrin::Testing::readFile(staged + "/Demo/DateTime"), "2027-01-05T10:00:00Z");
}

}  // namespace
}  // namespace Kestrin::App
