// The creation of a new store against what other processes leave and hold:
// a creation killed at any of its steps, a creator's lock that the system
// refuses, leftovers of dead creators, the
// files of live ones, and a first start that is PID 1 of a new PID
// namespace, as every container's first process is.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <kestrin/services/SqliteProductSettings.h>

#include "CreatorFiles.h"
#include "support/FileBytes.h"
#include "support/Process.h"
#include "support/SystemCallTrace.h"
#include "support/TempFolder.h"

namespace Kestrin::App {
namespace {

using Kestrin::Testing::CommandLine;
using Kestrin::Testing::TempFolder;
using Kestrin::Testing::writeFile;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

constexpr const char* kJustInstalled = "product launch type:      JustInstalled\n";

CommandLine firstStart(const std::string& store) {
    return {LAUNCH_HOST_PATH, {"start", "--store", store, "--app", "A", "--version", "1"}};
}

// The names in `folder` of the files that creators make beside the store.
std::vector<std::string> creatorFiles(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code missing;
    for (const auto& entry : std::filesystem::directory_iterator(folder, missing)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".creating-") != std::string::npos) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Every step of a first start's creation, from its first look at the
// store's folder to its last use of its private file, is a point where a
// creator may die. After each, the next first start succeeds and nothing of
// the dead creator stays.
TEST(StoreCreation, KilledAtAnyStepLeavesNothingThatStopsTheNext) {
    if (!Kestrin::Testing::strace()) GTEST_SKIP() << "strace is not installed";
    TempFolder folder;
    Kestrin::Testing::ProcessResult traced;
    const std::string tracedStore = folder / "traced";
    const auto calls =
        Kestrin::Testing::traceCalls(firstStart(tracedStore), folder.path(), &traced);
    ASSERT_EQ(traced.exitCode, 0) << traced.err;
    std::size_t first = calls.size();
    std::size_t last = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].name == "execve") continue;  // its arguments name the store
        if (first == calls.size() && calls[i].line.find(tracedStore) != std::string::npos)
            first = i;
        if (calls[i].line.find(".creating-") != std::string::npos) last = i;
    }
    ASSERT_LT(first, last) << "the trace shows no creation";
    last = std::min(last + 3, calls.size() - 1);

    int kills = 0;
    for (std::size_t i = first; i <= last; ++i) {
        SCOPED_TRACE(calls[i].line);
        const std::string store = folder / ("store" + std::to_string(i));
        const auto killed = Kestrin::Testing::runTampered(
            firstStart(store), Kestrin::Testing::tamperingAt(calls[i], "signal=SIGKILL"),
            folder.path());
        if (killed.exitCode == -1) ++kills;
        const auto next = Kestrin::Testing::run(firstStart(store).program,
                                                firstStart(store).arguments, folder.path());
        EXPECT_EQ(next.exitCode, 0) << next.err;
        EXPECT_THAT(next.out, HasSubstr(kJustInstalled));
        EXPECT_THAT(creatorFiles(store), IsEmpty());
    }
    // Every step was reached and killed: the runs repeat the traced one.
    EXPECT_EQ(kills, static_cast<int>(last - first + 1));
}

// A creator's lock that the system refuses at run time (a file system
// without such locks, or none left to have) fails every creation alike: it
// is named as the cause, not taken for another creator's file, and leaves
// nothing behind.
TEST(StoreCreation, LockThatTheSystemRefusesIsNamed) {
    if (!Kestrin::Testing::strace()) GTEST_SKIP() << "strace is not installed";
    TempFolder folder;
    Kestrin::Testing::ProcessResult traced;
    const auto calls =
        Kestrin::Testing::traceCalls(firstStart(folder / "traced"), folder.path(), &traced);
    ASSERT_EQ(traced.exitCode, 0) << traced.err;
    const auto lock = std::find_if(calls.begin(), calls.end(), [](const auto& call) {
        return call.name == "fcntl" && call.line.find("F_OFD_SETLK") != std::string::npos;
    });
    ASSERT_NE(lock, calls.end()) << "the trace shows no creator's lock";
    const std::pair<const char*, const char*> refusals[] = {{"ENOLCK", "No locks available"},
                                                            {"EINVAL", "Invalid argument"}};
    for (const auto& [error, text] : refusals) {
        SCOPED_TRACE(error);
        const std::string store = folder / error;
        const auto refused = Kestrin::Testing::runTampered(
            firstStart(store),
            Kestrin::Testing::tamperingAt(*lock, std::string("error=") + error, true),
            folder.path());
        EXPECT_NE(refused.exitCode, 0);
        EXPECT_THAT(refused.err, HasSubstr(std::string("cannot lock its creator's file: ") + text));
        EXPECT_THAT(refused.err, Not(HasSubstr("File exists")));
        EXPECT_THAT(creatorFiles(store), IsEmpty());
    }
}

// A process holding a creator's lock, as a live creator holds it.
class LiveCreator {
public:
    explicit LiveCreator(const std::string& file) {
        writeFile(file, "");
        descriptor_ = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
        if (descriptor_ < 0 || !Sqlite::lockAsCreator(descriptor_)) {
            ADD_FAILURE() << "cannot lock " << file;
        }
    }
    ~LiveCreator() { ::close(descriptor_); }
    LiveCreator(const LiveCreator&) = delete;
    LiveCreator& operator=(const LiveCreator&) = delete;

private:
    int descriptor_ = -1;
};

// What a creation removes beside the store it makes: files that nobody
// holds locked, and what SQLite made beside them; not a live creator's
// file, nor anything that is not a lone regular file, which may be a store
// under a second name, or no creator's at all.
TEST(StoreCreation, RemovesOnlyDeadCreatorsFiles) {
    TempFolder folder;
    const std::string store = folder / "store";
    ASSERT_EQ(::mkdir(store.c_str(), 0700), 0);
    const std::string creating = store + "/settings.db.creating-";
    const std::vector<std::string> dead = {"4242-7",
                                           "4242-7-journal",
                                           "00000000000000aa",
                                           "00000000000000aa-wal",
                                           "00000000000000aa-shm",
                                           "00000000000000bb-journal"};
    for (const auto& name : dead) writeFile(creating + name, "left behind");
    const LiveCreator live(creating + "00000000000000cc");
    writeFile(folder / "elsewhere.db", "another name of this file");
    ASSERT_EQ(::link((folder / "elsewhere.db").c_str(), (creating + "00000000000000dd").c_str()),
              0);
    ASSERT_EQ(::symlink("elsewhere", (creating + "00000000000000ee").c_str()), 0);
    ASSERT_EQ(::mkdir((creating + "00000000000000ff").c_str(), 0700), 0);

    SqliteProductSettings::open(store + "/settings.db");
    EXPECT_THAT(creatorFiles(store), ElementsAre("settings.db.creating-00000000000000cc",
                                                 "settings.db.creating-00000000000000dd",
                                                 "settings.db.creating-00000000000000ee",
                                                 "settings.db.creating-00000000000000ff"));
    // The usual start finds the store and looks for nothing.
    writeFile(creating + "00000000000000aa", "left behind");
    SqliteProductSettings::open(store + "/settings.db");
    EXPECT_EQ(creatorFiles(store).front(), "settings.db.creating-00000000000000aa");
}

// Every container's first process is PID 1, so a dead creator that was PID
// 1 somewhere leaves a file whose name a PID-based name would choose again.
// The first start there creates the store all the same, removes what dead
// creators left, of either name form, and leaves the live creator's file.
TEST(StoreCreation, FirstProcessOfAPidNamespaceCreatesBesideLeftovers) {
    if (::geteuid() != 0) GTEST_SKIP() << "a PID namespace needs root";
    TempFolder folder;
    const std::string unshare = "/usr/bin/unshare";
    const std::vector<std::string> namespaced = {"-p", "-f", "--kill-child"};
    auto probe = namespaced;
    probe.push_back("/bin/true");
    if (::access(unshare.c_str(), X_OK) != 0 ||
        Kestrin::Testing::run(unshare, probe, folder.path().string()).exitCode != 0) {
        GTEST_SKIP() << "no PID namespace can be made here";
    }
    const std::string store = folder / "store";
    ASSERT_EQ(::mkdir(store.c_str(), 0700), 0);
    const std::string creating = store + "/settings.db.creating-";
    // Dead creators: one of the earlier name form that was PID 1, and one
    // of the present form, each with what SQLite had made beside it, and
    // SQLite's file beside one whose creator removed its own and died.
    writeFile(creating + "1-0", "half a database");
    writeFile(creating + "1-0-journal", "a journal");
    writeFile(creating + "0123456789abcdef", "");
    writeFile(creating + "0123456789abcdef-wal", "a log");
    writeFile(creating + "fedcba9876543210-shm", "shared memory");
    const LiveCreator live(creating + "00000000feedface");

    auto command = namespaced;
    command.push_back(LAUNCH_HOST_PATH);
    const auto start = firstStart(store);
    command.insert(command.end(), start.arguments.begin(), start.arguments.end());
    const auto result = Kestrin::Testing::run(unshare, command, folder.path().string());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr(kJustInstalled));
    EXPECT_THAT(creatorFiles(store), ElementsAre("settings.db.creating-00000000feedface"));
}

}  // namespace
}  // namespace Kestrin::App
