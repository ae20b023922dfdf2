// launch-host run as separate processes over one durable store.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <kestrin/services/SqliteProductSettings.h>

#include "support/FileBytes.h"
#include "support/Process.h"
#include "support/RawSql.h"
#include "support/TempFolder.h"

namespace Kestrin::App {
namespace {

using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using Testing::Process;
using Testing::ProcessResult;
using Testing::readFile;
using testing::StartsWith;
using Testing::TempFolder;
using Testing::writeFile;

// LAUNCH_HOST_PATH is a macro that the build has to define as a string literal. Besides being the
// program under test, this path serves the restore test as a file that exists but is no store.
const std::string kLaunchHost = LAUNCH_HOST_PATH;

// Builds the whole line that `start --json` is expected to print once the version fields are cut
// off. Tests compare it as text, so key order, spacing and the final newline all count. The two
// names are pasted in unescaped, which suits plain words only. For example, ("UsualLaunch",
// "JustInstalled", false, true) ends in "firstProductLaunch":false,"firstApplicationLaunch":true}.
std::string json(const char* product, const char* application, bool firstProduct,
                 bool firstApplication) {
    return std::string("{\"product\":\"") + product + "\",\"application\":\"" + application +
           "\",\"firstProductLaunch\":" + (firstProduct ? "true" : "false") +
           ",\"firstApplicationLaunch\":" + (firstApplication ? "true" : "false") + "}\n";
}

// A start's answer without the previous versions, which
// StartGivesThePreviousVersions checks on their own.
std::string withoutPreviousVersions(const std::string& answer) {
    // Everything from this comma on is dropped, the launch counts behind the versions included,
    // and the closing brace and newline are put back so that the rest equals what json() builds.
    // An answer without the key comes back whole, so a failed comparison shows what was really
    // printed.
    const auto previous = answer.find(",\"previousProductVersion\":");
    return previous == std::string::npos ? answer : answer.substr(0, previous) + "}\n";
}

// Gives each test a temporary folder and a store path inside it, and runs launch-host as a new
// process for each command. No memory is shared between two starts, so whatever the second one
// knows of the first it must have read from the store on disk. The store itself is not created
// here: the first command that writes makes it, and some tests check that it is still absent.
class LaunchHost : public testing::Test {
protected:
    // Returns the result unchecked, for tests that expect a failure or look at the error text.
    // Tests that need a successful start use start() instead.
    ProcessResult host(const std::vector<std::string>& arguments) const {
        return Testing::run(kLaunchHost, arguments, folder_.path().string());
    }

    // ASSERT_EQ leaves only the function it stands in, and needs that function to return void. A
    // failed install is therefore reported here, but the calling test still goes on.
    void install(const std::string& dateTime) const {
        const auto result = host({"install", "--store", store_, "--datetime", dateTime});
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }

    // Keep "--json" last: AnswerThatCannotBeWrittenIsNotRecorded removes it with pop_back() to get
    // the plain answer.
    std::vector<std::string> startArguments(const std::string& application,
                                            const std::string& version) const {
        return {"start", "--store", store_, "--app", application, "--version", version, "--json"};
    }

    std::string start(const std::string& application, const std::string& version) const {
        // A nonzero exit is reported with the program's error text, and the output is still
        // returned, so the caller's comparison reports as well. EXPECT is needed because ASSERT
        // cannot be used in a function that returns a value.
        const auto result = host(startArguments(application, version));
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return withoutPreviousVersions(result.out);
    }

    // Runs launch-host through env(1), which first applies `environment`:
    // "-u NAME" or "NAME=value" items.
    ProcessResult hostWithEnvironment(const std::vector<std::string>& environment,
                                      const std::vector<std::string>& arguments) const {
        // The order matters: env takes its own options and NAME=value items first, and the first
        // other word is the command, with the rest as that command's arguments.
        std::vector<std::string> all = environment;
        all.push_back(kLaunchHost);
        all.insert(all.end(), arguments.begin(), arguments.end());
        return Testing::run("/usr/bin/env", all, folder_.path().string());
    }

    // Runs launch-host with its standard output redirected by the shell's
    // `redirection` (">&-", ">/dev/full").
    ProcessResult hostWithOutput(const std::string& redirection,
                                 const std::vector<std::string>& arguments) const {
        // The word after the script becomes $0 and the rest become "$@", so empty arguments and
        // ones with spaces or newlines arrive unchanged. Only `redirection` is read as shell text.
        // With exec the shell is replaced, so the exit status is launch-host's own.
        std::vector<std::string> all = {"-c", "exec \"$0\" \"$@\" " + redirection, kLaunchHost};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return Testing::run("/bin/sh", all, folder_.path().string());
    }

    // Runs launch-host with its standard output on /dev/full, where every
    // write fails.
    ProcessResult hostWritingToFullDevice(const std::vector<std::string>& arguments) const {
        return hostWithOutput(">/dev/full", arguments);
    }

    // Runs launch-host with its standard output on a pipe whose reader has
    // gone, as when the command reading it has ended, and SIGPIPE at its
    // default action, as a shell leaves it.
    ProcessResult hostWritingToClosedPipe(const std::vector<std::string>& arguments) const {
        int ends[2];
        if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
        // The read end is closed before the child starts. If it were still open, here or inherited
        // by the child, the pipe would have a reader and the write would succeed.
        close(ends[0]);
        // Standard error goes to a file, so nothing has to read it while the child runs. The file
        // is truncated on each run, because one test calls this several times and must not see
        // earlier messages.
        const std::string errors = folder_ / "closed-pipe.err";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // File actions run in the order they are added: the write end is first copied onto
        // standard output, and only then is the spare descriptor closed.
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, ends[1]);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        // A signal that is ignored stays ignored across exec, so a test runner that ignores
        // SIGPIPE would pass that on to the child. The set takes effect only together with the
        // POSIX_SPAWN_SETSIGDEF flag below.
        posix_spawnattr_setsigdefault(&attributes, &pipeSignal);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        std::vector<std::string> all = {kLaunchHost};
        all.insert(all.end(), arguments.begin(), arguments.end());
        // argv points into the strings of `all`, so `all` must be complete by now: growing it
        // later could move the strings. The list has to end with a null pointer.
        std::vector<char*> argv;
        for (auto& argument : all) argv.push_back(argument.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        const int spawned =
            posix_spawn(&pid, kLaunchHost.c_str(), &actions, &attributes, argv.data(), environ);
        // Everything is released before the result of the spawn is looked at, so a failed spawn
        // throws without leaving the attributes or the descriptor behind.
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        close(ends[1]);
        if (spawned != 0) throw std::runtime_error("cannot start launch-host");
        int status = 0;
        waitpid(pid, &status, 0);
        ProcessResult result;
        // A child ended by a signal gives -1. Death by SIGPIPE thus cannot pass for the exit
        // status 1 that the tests ask for. `out` is not filled in, since the output went to a pipe
        // that nobody reads.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.err = readFile(errors);
        return result;
    }

    // launch-host keeps its database under this name in the store folder. Tests use the path to
    // open the database directly, past the program.
    std::string database() const { return store_ + "/settings.db"; }

    // Must stay declared before store_: members are initialized in order of declaration, and
    // store_ is built from this folder.
    TempFolder folder_;
    std::string store_ = folder_ / "store";
};

// What the stores held before each start, as a host shows what is new.
TEST_F(LaunchHost, StartGivesThePreviousVersions) {
    // Cuts out the part between the two keys and closes it with a brace. When either key is
    // missing the whole output is returned, so the comparison fails and shows it.
    const auto previous = [this](const std::string& application, const std::string& version) {
        const auto out = host(startArguments(application, version)).out;
        // The launch facts that follow are LaunchFactsTest's to check.
        const auto at = out.find(",\"previousProductVersion\"");
        const auto facts = out.find(",\"productLaunchCount\"");
        if (at == std::string::npos || facts == std::string::npos) return out;
        return out.substr(at, facts - at) + "}\n";
    };
    // Nothing has written to the store yet, so both versions are empty rather than left out.
    EXPECT_EQ(previous("A", "1.4.2"),
              ",\"previousProductVersion\":\"\",\"previousApplicationVersion\":\"\"}\n");
    EXPECT_EQ(previous("A", "1.5.0"),
              ",\"previousProductVersion\":\"1.4.2\",\"previousApplicationVersion\":\"1.4.2\"}\n");
    // The product's version is shared, so B sees the 1.5.0 that A recorded just before, while B's
    // own is empty because B has never started.
    EXPECT_EQ(previous("B", "1.5.0.7"),
              ",\"previousProductVersion\":\"1.5.0\",\"previousApplicationVersion\":\"\"}\n");
}

// Takes a backup after A ran 1.4.2, changes the store further, and restores. The answers
// afterwards must be those of the moment of the backup.
TEST_F(LaunchHost, RestoreBringsBackWhatTheBackupHeld) {
    install("2026-01-01T00:00:00Z");
    start("A", "1.4.2");
    start("A", "1.4.2");
    const std::string backup = (folder_.path() / "backup.db").string();
    // `backup` takes the store first and then the file; `restore` below takes the file first and
    // then the store.
    auto result = host({"backup", store_, backup});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "");
    // These two starts are what the restore has to undo: the product and A move to 1.5.0, and B is
    // recorded for the first time.
    EXPECT_EQ(start("A", "1.5.0"), json("Updated", "Updated", true, true));
    EXPECT_EQ(start("B", "1.5.0"), json("UsualLaunch", "Updated", false, true));

    result = host({"restore", backup, store_});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // A usual launch at 1.4.2 shows that the recorded version went back from 1.5.0. B, which
    // started only after the backup, counts as just installed again.
    EXPECT_EQ(start("A", "1.4.2"), json("UsualLaunch", "UsualLaunch", false, false));
    EXPECT_EQ(start("B", "1.4.2"), json("UsualLaunch", "JustInstalled", false, true));

    // A second backup under the same name is refused, and so is a restore
    // from anything but a store, leaving the store as it was.
    result = host({"backup", store_, backup});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("refused: something is there already"), std::string::npos)
        << result.err;
    // The program's own executable is a readable file but not a database.
    result = host({"restore", kLaunchHost, store_});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(start("A", "1.4.2"), json("UsualLaunch", "UsualLaunch", false, false));
    // A missing argument is a usage error with exit status 2, unlike the refused operations above,
    // which exit with 1.
    result = host({"backup", store_});
    EXPECT_EQ(result.exitCode, 2) << result.err;
}

// Follows two applications through an installation, a reinstallation and an update. The product's
// state is shared, so the first application to start after each event gets the product's answer
// and the other sees a usual launch there. Each application still gets its own answer once.
TEST_F(LaunchHost, StartsAcrossProcesses) {
    install("2026-12-01T09:30:00.000000Z");
    EXPECT_EQ(start("A", "1.4.2"), json("JustInstalled", "JustInstalled", true, true));
    EXPECT_EQ(start("A", "1.4.2"), json("UsualLaunch", "UsualLaunch", false, false));
    EXPECT_EQ(start("B", "1.4.2"), json("UsualLaunch", "JustInstalled", false, true));
    // A different installation time is what makes the next starts count as reinstalled. The
    // version is still 1.4.2, which both have already launched, so the "first" flags stay false.
    install("2027-01-05T10:00:00.000000Z");
    EXPECT_EQ(start("A", "1.4.2"), json("Reinstalled", "Reinstalled", false, false));
    EXPECT_EQ(start("B", "1.4.2"), json("UsualLaunch", "Reinstalled", false, false));
    // A new version, unlike a reinstallation, sets the "first" flags again: both for A, and only
    // the application's for B, since A has already used up the product's.
    EXPECT_EQ(start("A", "1.5.0"), json("Updated", "Updated", true, true));
    EXPECT_EQ(start("B", "1.5.0"), json("UsualLaunch", "Updated", false, true));
    EXPECT_EQ(start("B", "1.5.0"), json("UsualLaunch", "UsualLaunch", false, false));

    const auto shown = host({"show", "--store", store_});
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_THAT(shown.out, StartsWith("[product]\n"));
    EXPECT_THAT(shown.out, HasSubstr("\"ProductInstallType\" = 3\n"));
    EXPECT_THAT(shown.out, HasSubstr("[application \"A\"]\n"));
    EXPECT_THAT(shown.out, HasSubstr("[application \"B\"]\n"));
}

// Runs on a store where `install` was never called: a first start alone is enough to count as just
// installed. Without --json the answer is plain text, compared whole, so the column alignment is
// checked too.
TEST_F(LaunchHost, PrintsTheLogRecordAndPlainAnswers) {
    const auto result = host({"start", "--store", store_, "--app", "A", "--version", "3"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The log record is matched from the closing bracket of its prefix on, because what stands
    // before it differs from run to run.
    EXPECT_THAT(result.err, HasSubstr("] LaunchTypeProcessor: product launch type = JustInstalled, "
                                      "application launch type = JustInstalled\n"));
    EXPECT_EQ(result.out,
              "product launch type:      JustInstalled\n"
              "application launch type:  JustInstalled\n"
              "first product launch:     true\n"
              "first application launch: true\n");
}

// Sixteen processes race to be the first start of one product. Exactly one may be told that the
// product was just installed, while each one is new as an application.
TEST_F(LaunchHost, ConcurrentFirstStartsTakeTurns) {
    install("2026-12-01T09:30:00.000000Z");
    constexpr int kStarts = 16;
    const auto began = std::chrono::steady_clock::now();
    std::vector<Process> processes;
    for (int i = 0; i < kStarts; ++i) {
        // The processes are all started before the first wait below, so that they overlap. Waiting
        // inside this loop would run them one by one and test nothing about turns.
        processes.emplace_back(kLaunchHost, startArguments("app" + std::to_string(i), "2.0.1"),
                               folder_.path().string());
    }
    int productFirst = 0;
    int productUsual = 0;
    for (auto& process : processes) {
        const auto result = process.wait();
        // A start that finds the database in use must wait its turn: an exit with a "busy" failure
        // ends the test here.
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const auto answer = withoutPreviousVersions(result.out);
        if (answer == json("JustInstalled", "JustInstalled", true, true)) {
            ++productFirst;
        } else if (answer == json("UsualLaunch", "JustInstalled", false, true)) {
            ++productUsual;
        } else {
            ADD_FAILURE() << "unexpected answer " << result.out;
        }
    }
    // The time is printed and recorded but not compared with a limit, so a slow machine does not
    // fail the test.
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - began);
    RecordProperty("milliseconds_for_16_starts", static_cast<int>(elapsed.count()));
    std::cout << kStarts << " concurrent starts took " << elapsed.count() << " ms\n";

    EXPECT_EQ(productFirst, 1);
    EXPECT_EQ(productUsual, kStarts - 1);
    // `this->` is needed because the new variable already hides the member function of the same
    // name in its own initializer.
    const auto database = SqliteProductSettings::open(this->database());
    EXPECT_TRUE(database->integrityOk());
    // Each start used a name of its own, so fewer than 16 applications would mean that a record
    // was lost.
    EXPECT_EQ(database->applications().size(), static_cast<std::size_t>(kStarts));
}

// A newline at the end adds no empty line: "a\nb\n" gives two lines, and an empty text gives none.
// A last line without its newline still counts, so a check for one line does not prove that the
// newline is there.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// The lines of the program's own messages, not glog's records.
std::vector<std::string> messagesOf(const std::string& err) {
    std::vector<std::string> messages;
    for (const auto& line : linesOf(err)) {
        // rfind with position 0 can match only at the start of the line, so this is a plain test
        // for the prefix.
        if (line.rfind("launch-host: ", 0) == 0) messages.push_back(line);
    }
    return messages;
}

// True when `text` holds no byte that a terminal would take for a control.
bool onlyPrintable(const std::string& text) {
    // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 names, would be
    // negative there and fail the comparison. Newline is the one control character let through;
    // tabs and carriage returns are not.
    return std::all_of(text.begin(), text.end(), [](char c) {
        return c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
    });
}

// Without --store each product has a store of its own, its own product's
// included: a database in the folder of every product's folder serves none
// of them, and is left as it is.
TEST_F(LaunchHost, DefaultStoresArePerProduct) {
    const std::string state = folder_ / "state";
    std::filesystem::create_directory(state);
    std::filesystem::permissions(state, std::filesystem::perms::owner_all);
    // Starts without --store, so the place of the store follows from XDG_STATE_HOME and the
    // product's name alone.
    const auto startIn = [&](const std::vector<std::string>& extra) {
        std::vector<std::string> arguments = {"start",     "--app", "A",
                                              "--version", "1.4.2", "--json"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const auto result = hostWithEnvironment({"XDG_STATE_HOME=" + state}, arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return withoutPreviousVersions(result.out);
    };
    const auto fresh = json("JustInstalled", "JustInstalled", true, true);
    const auto usual = json("UsualLaunch", "UsualLaunch", false, false);
    // The second start of "Editor Suite" finds the record of the first, while "Other" begins
    // afresh because its store is another one.
    EXPECT_EQ(startIn({"--product", "Editor Suite"}), fresh);
    EXPECT_EQ(startIn({"--product", "Editor Suite"}), usual);
    EXPECT_EQ(startIn({"--product", "Other"}), fresh);
    EXPECT_TRUE(std::filesystem::exists(state + "/kestrin/Editor Suite/settings.db"));
    EXPECT_TRUE(std::filesystem::exists(state + "/kestrin/Other/settings.db"));

    // Puts a database straight into the folder that holds the products' folders. It records A at
    // 1.4.2, so a start that used it by mistake would answer UsualLaunch instead of `fresh` below.
    const auto parent = hostWithEnvironment(
        {"XDG_STATE_HOME=" + state},
        {"start", "--store", state + "/kestrin", "--app", "A", "--version", "1.4.2"});
    ASSERT_EQ(parent.exitCode, 0) << parent.err;
    const std::string before = readFile(state + "/kestrin/settings.db");
    // Without --product the store is that of the product LaunchHost, as the path checked below
    // shows.
    EXPECT_EQ(startIn({}), fresh);
    EXPECT_EQ(startIn({}), usual);
    EXPECT_TRUE(std::filesystem::exists(state + "/kestrin/LaunchHost/settings.db"));
    EXPECT_EQ(readFile(state + "/kestrin/settings.db"), before);
}

// Each case must end with status 2 and a single line on standard error, before anything is created
// on disk.
TEST_F(LaunchHost, BadUsageExitsWithTwoAndCreatesNothing) {
    struct Case {
        std::vector<std::string> arguments;
        std::string reason;
    };
    // `reason` need only occur somewhere in the message. A value that looks like an option is
    // refused as a value: in `--app --json`, the second word is reported as a bad name and not
    // taken as a switch.
    const Case cases[] = {
        {{}, "a command is required"},
        {{"frobnicate"}, "unknown command \"frobnicate\""},
        {{"--bogus"}, "unknown option \"--bogus\""},
        {{"start", "--store", store_, "--version", "1"}, "--app is required"},
        {{"start", "--store", store_, "--app", "A"}, "--version is required"},
        {{"start", "--store", store_, "--app", "", "--version", "1"}, "--app must not be empty"},
        {{"start", "--store", store_, "--app", "\xff\xfe", "--version", "1"},
         "--app \"\\xff\\xfe\": an application's name must be non-empty UTF-8 without NUL or "
         "backslash"},
        // Refused alike on every platform, though only the registry could not
        // hold it.
        {{"start", "--store", store_, "--app", "Editor\\Tools", "--version", "1"},
         "an application's name must be non-empty UTF-8 without NUL or backslash"},
        {{"start", "--store", store_, "--app", "A", "--version", "1", "--bogus"}, "--bogus"},
        {{"install", "--store", store_, "--datetime"}, "--datetime"},
        {{"start", "--store", store_, "--app", "--json", "--version", "1"}, "--app \"--json\""},
        {{"start", "--store", "--json", "--app", "A", "--version", "1"}, "--store \"--json\""},
        {{"start", "--store", "", "--app", "A", "--version", "1"}, "--store must not be empty"},
        {{"start", "--store", store_, "--app", "A", "--version", "-1"}, "--version \"-1\""},
        {{"start", "--store", store_, "--app", "A", "--version", "1..2"}, "--version \"1..2\""},
        {{"start", "--store", store_, "--app", "A", "--version", "x"}, "--version \"x\""},
        {{"install", "--store", store_, "--datetime", "-x"}, "--datetime \"-x\""},
        {{"install", "--store", ""}, "--store must not be empty"},
        {{"show", "--store", store_, "--app", "-A"}, "--app \"-A\""},
        {{"show", "--store", store_, "--app", ""}, "--app must not be empty"},
        {{"start", "--product", "../x", "--app", "A", "--version", "1"}, "--product \"../x\""},
        // With a store given too: launch-host opens it without checking the
        // name again, so the command line's check must refuse the name first.
        {{"start", "--product", "a/b", "--store", store_, "--app", "A", "--version", "1"},
         "--product \"a/b\": a product's name must be"},
        {{"install", "--product", "..", "--store", store_}, "--product \"..\""},
        {{"show", "--product", ""}, "--product must not be empty"},
        {{"install", "--machine", "--store", store_}, "--store excludes --machine"},
    };
    // Where the store would be without --store.
    const std::string state = folder_ / "state";
    // HOME is redirected as well as XDG_STATE_HOME, so a command that wrongly went on to a default
    // store would leave its trace inside the test's folder and not in the account's own.
    const std::string home = folder_ / "home";
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const auto result =
            hostWithEnvironment({"XDG_STATE_HOME=" + state, "HOME=" + home}, c.arguments);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_THAT(result.err, StartsWith("launch-host: "));
        EXPECT_THAT(result.err, HasSubstr(c.reason));
        EXPECT_EQ(linesOf(result.err).size(), 1u) << result.err;
        // None of the three paths exists at the start, and the cases share them. A folder made by
        // one case therefore fails the later ones too; the first failure names the culprit.
        EXPECT_FALSE(std::filesystem::exists(store_));
        EXPECT_FALSE(std::filesystem::exists(state));
        EXPECT_FALSE(std::filesystem::exists(home));
    }
}

// A version that is not one of decimal components would be recorded as
// something else and make the next real version look like an update.
TEST_F(LaunchHost, StartTakesOnlyVersionsOfDecimalComponents) {
    install("2026-12-01T09:30:00.000000Z");
    EXPECT_EQ(start("A", "1.4.2"), json("JustInstalled", "JustInstalled", true, true));
    // What `show` prints is kept for comparison after the refused starts, so even a partial record
    // of a bad version would be noticed.
    const std::string before = host({"show", "--store", store_}).out;

    // 4294967296 is 2^32, one more than the 4294967295 accepted below, so a component has to fit
    // into 32 bits. "1.2.3.4.5" has one component too many, and "1.4.2\n" must be refused with its
    // newline escaped, or the message would take two lines.
    const char* const bad[] = {"garbage", "",       "1,2,3",      "-1",
                               "1..2",    ".1",     "1.",         "1.2.3.4.5",
                               "1.4.2a",  " 1",     "1 ",         "+1",
                               "1_4_2",   "v1.4.2", "1.4.2\n",    "0x10",
                               "1/4/2",   "1..",    "4294967296", "1.99999999999999999999"};
    for (const char* version : bad) {
        SCOPED_TRACE(testing::PrintToString(version));
        const auto result = host(startArguments("A", version));
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_THAT(result.err, StartsWith("launch-host: start: --version \""));
        EXPECT_EQ(linesOf(result.err).size(), 1u) << result.err;
        EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(host({"show", "--store", store_}).out, before);

    // Starts in turn, each against what the one before recorded.
    const std::pair<const char*, std::string> good[] = {
        {"1.4.2", json("UsualLaunch", "UsualLaunch", false, false)},
        {"1-4-2", json("UsualLaunch", "UsualLaunch", false, false)},
        {"1.4-2", json("UsualLaunch", "UsualLaunch", false, false)},
        {"1.4.2.9", json("UsualLaunch", "UsualLaunch", false, false)},
        {"1.5", json("Updated", "Updated", true, true)},
        {"1.5.0", json("UsualLaunch", "UsualLaunch", false, false)},
        {"2", json("Updated", "Updated", true, true)},
        {"4294967295", json("Updated", "Updated", true, true)},
    };
    for (const auto& [version, answer] : good) {
        SCOPED_TRACE(version);
        EXPECT_EQ(start("A", version), answer);
    }
}

// A one-time answer that no one received is not used up: the next start
// gives it again. The output fails as a full disk, or as a pipe whose reader
// has gone; either is one line on standard error and exit status 1.
TEST_F(LaunchHost, AnswerThatCannotBeWrittenIsNotRecorded) {
    struct Output {
        const char* name;
        std::function<ProcessResult(const std::vector<std::string>&)> run;
        const char* cause;
    };
    std::vector<Output> outputs = {
        {"a closed pipe",
         [this](const auto& arguments) { return hostWritingToClosedPipe(arguments); },
         "Broken pipe"}};
    // Not every system has /dev/full, so this way of failing is added only where the device
    // exists.
    if (std::filesystem::exists("/dev/full")) {
        outputs.push_back(
            {"a full device",
             [this](const auto& arguments) { return hostWritingToFullDevice(arguments); },
             "No space left on device"});
    }
    for (const auto& output : outputs) {
        SCOPED_TRACE(output.name);
        // Each kind of output begins with an empty store. With the one left by the round before, A
        // would already be known and the expected answers would not hold.
        std::filesystem::remove_all(store_);
        install("2026-12-01T09:30:00.000000Z");
        struct Case {
            std::string application;
            bool json;
            std::string answer;  // of the start that follows
        };
        // B expects a usual launch of the product because A's repeated start, whose answer did get
        // through, has used up the product's one-time answer by then.
        const Case cases[] = {
            {"A", true, json("JustInstalled", "JustInstalled", true, true)},
            {"B", false, json("UsualLaunch", "JustInstalled", false, true)},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.application);
            auto arguments = startArguments(c.application, "1.4.2");
            // Drops "--json", which startArguments() puts last, so that the plain answer is tested
            // as well.
            if (!c.json) arguments.pop_back();
            const auto failed = output.run(arguments);
            EXPECT_EQ(failed.exitCode, 1);
            // Only the program's own messages are counted, since a start may also write a log
            // record to standard error.
            EXPECT_THAT(
                messagesOf(failed.err),
                ElementsAre(AllOf(StartsWith("launch-host: cannot write to standard output"),
                                  HasSubstr(output.cause))))
                << failed.err;
            // The same start with working output still gets the one-time answer, which shows that
            // the failed one left no record behind.
            EXPECT_EQ(start(c.application, "1.4.2"), c.answer);
        }

        // Nor is an installation whose report was lost.
        const auto installed =
            output.run({"install", "--store", store_, "--datetime", "2027-01-05T10:00:00.000000Z"});
        EXPECT_EQ(installed.exitCode, 1);
        EXPECT_THAT(messagesOf(installed.err), ElementsAre(HasSubstr(output.cause)))
            << installed.err;
        // Had the lost installation of 2027 been recorded, this start would answer Reinstalled, as
        // it does in StartsAcrossProcesses.
        EXPECT_EQ(start("A", "1.4.2"), json("UsualLaunch", "UsualLaunch", false, false));

        // `show` has no record to hold back, but an output it cannot write still makes it fail.
        // Here all of standard error must be that one line.
        const auto shown = output.run({"show", "--store", store_});
        EXPECT_EQ(shown.exitCode, 1);
        EXPECT_THAT(linesOf(shown.err), ElementsAre(HasSubstr(output.cause))) << shown.err;
    }
}

// Names and texts hold any bytes: echoed, none forges a line of the output
// or reaches the terminal as a control sequence.
TEST_F(LaunchHost, EchoedNamesAndTextsAreEscaped) {
    // Printed raw, this name would close the section heading early and add a line that reads like
    // a setting, then another heading.
    const std::string forger = "A]\n\"Forged\" = \"yes\"\n[application B";
    const std::string red = "\x1b[31mred";
    // The installation time is taken as any text and not parsed as a date, so this one succeeds
    // and has to be escaped when printed.
    const auto installed = host({"install", "--store", store_, "--datetime", "2026" + red});
    EXPECT_EQ(installed.exitCode, 0) << installed.err;
    EXPECT_EQ(installed.out, "installed at \"2026\\x1b[31mred\"\n");
    start(forger, "1.4.2");
    start(red, "1.4.2");

    const auto shown = host({"show", "--store", store_});
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    // In the output a newline becomes \x0a and a double quote becomes \", so the whole name stays
    // on its heading's line.
    EXPECT_THAT(shown.out, HasSubstr("[application \"A]\\x0a\\\"Forged\\\" = "
                                     "\\\"yes\\\"\\x0a[application B\"]\n"));
    EXPECT_THAT(shown.out, HasSubstr("[application \"\\x1b[31mred\"]\n"));
    // The name is given here in its raw form: escaping belongs to the output only, and looking up
    // an application uses the bytes as they were recorded.
    const auto one = host({"show", "--store", store_, "--app", forger});
    EXPECT_EQ(one.exitCode, 0) << one.err;
    for (const auto& out : {shown.out, one.out}) {
        EXPECT_TRUE(onlyPrintable(out)) << out;
        for (const auto& line : linesOf(out))
            EXPECT_THAT(line, Not(StartsWith("\"Forged\""))) << out;
    }

    // The same bytes come back by four routes: an unknown command, a bad version, an unknown
    // option, and the path of a store that cannot be opened.
    const std::vector<std::string> refused[] = {
        {"fr" + red},
        {"start", "--store", store_, "--app", "A", "--version", "1" + red},
        {"start", "--store", store_, "--app", "A", "--version", "1", "--" + red},
        {"start", "--store", folder_ / "a-file/" + red, "--app", "A", "--version", "1"},
    };
    // With a regular file in its path, no folder can be created for the last of these stores.
    writeFile(folder_ / "a-file", "not a folder");
    for (const auto& arguments : refused) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const auto result = host(arguments);
        // The status is not fixed to one number, because usage errors exit with 2 and an unusable
        // store with 1.
        EXPECT_NE(result.exitCode, 0);
        EXPECT_THAT(result.err, HasSubstr("\\x1b[31mred"));
        EXPECT_TRUE(onlyPrintable(result.err)) << result.err;
    }
}

TEST_F(LaunchHost, PrintsItsVersionAndWholeHelp) {
    const auto version = host({"--version"});
    EXPECT_EQ(version.exitCode, 0) << version.err;
    // MatchesRegex has to match the whole text, so nothing may stand before or after the one
    // version line.
    EXPECT_THAT(version.out, testing::MatchesRegex("launch-host [0-9]+\\.[0-9]+\\.[0-9]+\n"));

    const std::pair<std::vector<std::string>, std::vector<std::string>> helps[] = {
        {{"--help"}, {"--version", "install", "start", "show", "reset-counts"}},
        {{"install", "--help"}, {"--store", "--datetime"}},
        {{"start", "--help"}, {"--store", "--app", "--version", "--installation-file", "--json"}},
        {{"show", "--help"}, {"--store", "--app"}},
        {{"reset-counts", "--help"}, {"--store", "--product", "--busy-timeout"}},
    };
    for (const auto& [arguments, names] : helps) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const auto help = host(arguments);
        EXPECT_EQ(help.exitCode, 0) << help.err;
        // The two spaces before and the one after tie the match to an entry in the help's list. A
        // longer option that merely begins with the same letters does not satisfy it.
        for (const auto& name : names) EXPECT_THAT(help.out, HasSubstr("  " + name + " "));
        // Longer lines a terminal of the usual width breaks anywhere.
        for (const auto& line : linesOf(help.out)) EXPECT_LE(line.size(), 80u) << line;
    }
}

// The version or the help is the whole of what these commands do: when it
// cannot be written, they fail and say why on standard error.
TEST_F(LaunchHost, VersionAndHelpThatCannotBeWrittenFail) {
    struct Output {
        const char* redirection;
        const char* cause;
    };
    // ">&-" starts the program with standard output closed, so that writing fails for want of a
    // descriptor and not for want of space.
    std::vector<Output> outputs = {{">&-", "Bad file descriptor"}};
    if (std::filesystem::exists("/dev/full")) {
        outputs.push_back({">/dev/full", "No space left on device"});
    }
    const std::vector<std::string> commands[] = {{"--version"}, {"--help"}, {"start", "--help"}};
    for (const auto& output : outputs) {
        for (const auto& arguments : commands) {
            // The parentheses are needed: `redirection` is a plain pointer, and adding the literal
            // " " to it directly would not compile.
            SCOPED_TRACE(output.redirection + (" " + testing::PrintToString(arguments)));
            const auto result = hostWithOutput(output.redirection, arguments);
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_THAT(
                linesOf(result.err),
                ElementsAre(AllOf(StartsWith("launch-host: cannot write to standard output"),
                                  HasSubstr(output.cause))))
                << result.err;
        }
    }
}

// Failures that are not the store's own are one line too, whatever the
// paths they name hold.
TEST_F(LaunchHost, FailuresAreOneLine) {
    const std::string file = folder_ / "a-file";
    writeFile(file, "not a folder");
    struct Case {
        std::vector<std::string> environment;
        std::vector<std::string> arguments;
        const char* cause;
    };
    const std::vector<std::string> startA = {"start", "--app", "A", "--version", "1"};
    // The first two cases leave no usable place for a default store: a relative path is treated
    // like a variable that is not set. The other two name a path below a regular file with a
    // newline in it, which must appear escaped. The arguments are well formed each time, so the
    // status is 1 and not 2.
    const Case cases[] = {
        {{"-u", "XDG_STATE_HOME", "-u", "HOME"}, startA, "neither XDG_STATE_HOME nor HOME"},
        {{"XDG_STATE_HOME=relative", "HOME=relative"}, startA, "neither XDG_STATE_HOME nor HOME"},
        {{"XDG_STATE_HOME=" + file + "/line\nbreak"}, startA, "/line\\x0abreak/"},
        {{}, {"show", "--store", file + "/line\nbreak"}, "/line\\x0abreak/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const auto result = hostWithEnvironment(c.environment, c.arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_THAT(result.err, StartsWith("launch-host: "));
        EXPECT_THAT(result.err, HasSubstr(c.cause));
        EXPECT_EQ(linesOf(result.err).size(), 1u) << result.err;
    }
}

// One line on stderr naming the path and the cause, exit 1, nothing changed.
void expectRefused(const ProcessResult& result, const std::string& path, const char* cause) {
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, StartsWith("launch-host: "));
    EXPECT_THAT(result.err, HasSubstr(path));
    EXPECT_THAT(result.err, HasSubstr(cause));
    // Counts newline characters and not lines, so a message that lacks its final newline fails as
    // well.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
}

// Offers four things that are no usable store: a file in place of the folder, bytes that are no
// database, a database with other tables, and one of a later schema. Each must be refused by name,
// with its file unchanged.
TEST_F(LaunchHost, UnusableStoresAreNamedAndLeftAsTheyWere) {
    const std::string file = folder_ / "a-file";
    writeFile(file, "not a folder");
    const std::string garbage = folder_ / "garbage";
    std::filesystem::create_directory(garbage);
    writeFile(garbage + "/settings.db", std::string(5000, '\x01'));
    const std::string foreign = folder_ / "foreign";
    std::filesystem::create_directory(foreign);
    Testing::rawSql(foreign + "/settings.db", "CREATE TABLE t (x); INSERT INTO t VALUES (1);");
    const std::string newer = folder_ / "newer";
    {
        // Makes a proper store first, so that the raised version number is the only reason to
        // refuse it. The braces close the transaction and then the database before the raw SQL
        // below changes the same file.
        const auto settings = SqliteProductSettings::open(newer + "/settings.db");
        const auto transaction = settings->beginTransaction();
        transaction->productStore()->setString("DateTime", "x");
        transaction->commit();
    }
    Testing::rawSql(newer + "/settings.db", "PRAGMA user_version = 9;");

    struct Case {
        std::string store;
        std::string path;
        const char* cause;
    };
    const Case cases[] = {
        {file, file, "is not a folder"},
        {garbage, garbage + "/settings.db", "not a settings database"},
        {foreign, foreign + "/settings.db", "not a settings database of ours"},
        {newer, newer + "/settings.db", "newer schema (9)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.store);
        // The file is compared byte by byte after each command, so a changed header or an added
        // table would show even though the command reported a failure.
        const std::string before = readFile(c.path);
        for (const char* command : {"start", "install"}) {
            std::vector<std::string> arguments = {command, "--store", c.store};
            if (std::string(command) == "start") {
                // `install` is run without these options; only `start` requires an application and
                // a version.
                arguments.insert(arguments.end(), {"--app", "A", "--version", "1"});
            }
            expectRefused(host(arguments), c.path, c.cause);
            EXPECT_EQ(readFile(c.path), before);
        }
    }
}

// As root the folder's permissions do not apply, so the program then runs
// as an unprivileged user, where the system allows it.
TEST_F(LaunchHost, ReadOnlyFolderIsRefused) {
    const std::string readOnly = folder_ / "read-only";
    std::filesystem::create_directory(readOnly);
    const auto command = Testing::asUnprivileged(
        {kLaunchHost, {"start", "--store", readOnly, "--app", "A", "--version", "1"}},
        folder_.path().string(), {kLaunchHost, {"--version"}});
    // An empty result means that the permissions could not be put to the test, so the test is
    // skipped and not counted as passed.
    if (!command) GTEST_SKIP() << "no way to run launch-host as another account here";
    if (::geteuid() == 0) {
        // Others may enter and list the folder, but not write to it.
        std::filesystem::permissions(folder_.path(), std::filesystem::perms::all);
        std::filesystem::permissions(
            readOnly, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                          std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                          std::filesystem::perms::others_exec);
    } else {
        // Here the program runs under the account that owns the folder, so taking away the owner's
        // own write permission is enough.
        std::filesystem::permissions(
            readOnly, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    }

    expectRefused(Testing::run(command->program, command->arguments, folder_.path().string()),
                  readOnly, "Permission denied");
    // Not even a partly made database or a temporary file may stay behind.
    EXPECT_TRUE(std::filesystem::is_empty(readOnly));
}

// Starts killed at random moments never damage the database, and each start
// is recorded wholly or not at all.
TEST_F(LaunchHost, KilledStartsLeaveWholeRecords) {
    install("2026-12-01T09:30:00.000000Z");
    const auto began = std::chrono::steady_clock::now();
    // Does two jobs: it measures how long a start takes, process launch included, and it uses up
    // the product's one-time answer, so that the starts checked later see a usual launch of the
    // product.
    start("warm-up", "1.0.0");
    const auto oneStart = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - began);
    std::mt19937 random(42);
    // Kills fall between zero and one and a half times the measured duration. If a start took 20
    // ms, the delay would be 0 to 30 ms, so some starts die before they commit and others have
    // already finished.
    std::uniform_int_distribution<long> delay(0, oneStart.count() * 3 / 2);

    constexpr int kRounds = 300;
    for (int round = 0; round < kRounds; ++round) {
        // Each round has an application name of its own, so the entries found under that name
        // later belong to this one start.
        Process process(kLaunchHost, startArguments("k" + std::to_string(round), "1.0.0"),
                        folder_.path().string());
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        ::kill(process.pid(), SIGKILL);
        // The child is gone before the next round begins. Its result is ignored, since being
        // killed and having finished in time are both fine.
        process.wait();
    }

    const auto database = SqliteProductSettings::open(this->database());
    ASSERT_TRUE(database->integrityOk());
    int recorded = 0;
    for (int round = 0; round < kRounds; ++round) {
        const std::string name = "k" + std::to_string(round);
        int entries = 0;
        // Only entries that belong to this very application are counted; the comparison adds 1 or
        // 0 for each entry listed.
        database->forEachEntry(
            name, [&](const ListedEntry& entry) { entries += entry.application == name; });
        // The module's five keys and the four launch facts of an application.
        ASSERT_TRUE(entries == 0 || entries == 9) << name << " is partly recorded";
        recorded += entries != 0;
        // Every thirtieth name, ten in all, is started again to see that the program agrees with
        // the count: with no entries it is new, and with all nine it is known. The count above has
        // to come first, since this start records the name.
        if (round % 30 == 0) {
            EXPECT_EQ(start(name, "1.0.0"), entries == 0
                                                ? json("UsualLaunch", "JustInstalled", false, true)
                                                : json("UsualLaunch", "UsualLaunch", false, false));
        }
    }
    // How many starts got through depends on the machine's speed, so the number is reported for
    // the reader and not checked.
    std::cout << recorded << " of " << kRounds << " killed starts had committed\n";
    RecordProperty("committed_before_kill", recorded);
}

}  // namespace
}  // namespace Kestrin::App
