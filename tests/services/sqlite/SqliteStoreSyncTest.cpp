// What makes a start's record last, against a disk that fails: a first
// start's every sync made to fail or be interrupted, a commit's sync that
// fails for good, with or without a way to take the commit back, and the
// folders a first start makes, each synced into the folder that holds it.
#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/Process.h"
#include "support/SystemCallTrace.h"
#include "support/TempFolder.h"

namespace Kestrin::App {
namespace {

using Kestrin::Testing::CommandLine;
using Kestrin::Testing::ProcessResult;
using Kestrin::Testing::TempFolder;
using Kestrin::Testing::TracedCall;
using testing::HasSubstr;

constexpr const char* kJustInstalled = "product launch type:      JustInstalled\n";
constexpr const char* kUsualLaunch = "product launch type:      UsualLaunch\n";
// launch-host's exit for a record that stands but is not known to last.
constexpr int kRecordedNotLasting = 3;

CommandLine firstStart(const std::string& store) {
    return {LAUNCH_HOST_PATH, {"start", "--store", store, "--app", "A", "--version", "1"}};
}

ProcessResult nextStart(const std::string& store, const std::string& folder) {
    const auto start = firstStart(store);
    return Kestrin::Testing::run(start.program, start.arguments, folder);
}

// The number a call returned: "... = 5".
int returned(const TracedCall& call) {
    const auto at = call.line.rfind("= ");
    return at == std::string::npos ? -1 : std::atoi(call.line.c_str() + at + 2);
}

// Whether `call` works on the descriptor `fd`, its first argument.
bool on(const TracedCall& call, int fd) {
    const std::string first = call.name + "(" + std::to_string(fd);
    const auto at = call.line.find(first);
    return at != std::string::npos &&
           (call.line[at + first.size()] == ',' || call.line[at + first.size()] == ')');
}

// The offset of a pwrite64, its last argument.
long long writeOffset(const TracedCall& call) {
    const auto end = call.line.rfind(") = ");
    const auto begin = call.line.rfind(", ", end);
    return std::atoll(call.line.c_str() + begin + 2);
}

// The traced first start's sync of its commit: the write-ahead log's first sync after
// a frame, past the write-ahead log's 32-byte header, was written to it.
std::size_t commitSync(const std::vector<TracedCall>& calls) {
    int log = -1;
    bool frameWritten = false;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const auto& call = calls[i];
        if (call.name == "openat" && call.line.find("settings.db-wal\"") != std::string::npos) {
            log = returned(call);
        } else if (log >= 0 && call.name == "pwrite64" && on(call, log) &&
                   writeOffset(call) >= 32) {
            frameWritten = true;
        } else if (frameWritten && call.name == "fdatasync" && on(call, log)) {
            return i;
        }
    }
    return calls.size();
}

// How many calls of `name` come before `index`.
int callsBefore(const std::vector<TracedCall>& calls, std::size_t index, const std::string& name) {
    return static_cast<int>(
        std::count_if(calls.begin(), calls.begin() + index,
                      [&](const TracedCall& call) { return call.name == name; }));
}

class StoreSync : public testing::Test {
protected:
    void SetUp() override {
        if (!Kestrin::Testing::strace()) GTEST_SKIP() << "strace is not installed";
        Kestrin::Testing::ProcessResult traced;
        calls_ = Kestrin::Testing::traceCalls(firstStart(folder_ / "traced"),
                                              folder_.path().string(), &traced);
        ASSERT_EQ(traced.exitCode, 0) << traced.err;
        commit_ = commitSync(calls_);
        ASSERT_LT(commit_, calls_.size()) << "the trace shows no sync of a commit";
    }

    TempFolder folder_;
    std::vector<TracedCall> calls_;
    std::size_t commit_ = 0;
};

// Each sync of a first start, files and folders, made to fail once: the
// start fails and the next one is told JustInstalled again, or the start
// succeeds, or it says that it was recorded; then the next is a usual one.
// A sync interrupted by a signal is made again, and the commit's above all
// never fails for it.
TEST_F(StoreSync, AFailedSyncLeavesTheSameAnswerOrSaysItWasRecorded) {
    int failed = 0;
    int store = 0;
    for (const char* error : {"EIO", "EINTR"}) {
        for (std::size_t i = 0; i < calls_.size(); ++i) {
            const auto& call = calls_[i];
            if (call.name != "fdatasync" && call.name != "fsync") continue;
            SCOPED_TRACE(std::string(error) + " at " + call.line);
            const std::string path = folder_ / ("store" + std::to_string(++store));
            const auto start = Kestrin::Testing::runTampered(
                firstStart(path),
                Kestrin::Testing::tamperingAt(call, std::string("error=") + error),
                folder_.path().string());
            const auto next = nextStart(path, folder_.path().string());
            EXPECT_EQ(next.exitCode, 0) << next.err;
            if (start.exitCode == 1) {
                ++failed;
                EXPECT_THAT(next.out, HasSubstr(kJustInstalled)) << start.err;
            } else {
                EXPECT_THAT(start.exitCode, testing::AnyOf(0, kRecordedNotLasting)) << start.err;
                EXPECT_THAT(next.out, HasSubstr(kUsualLaunch));
            }
            if (i == commit_) {
                EXPECT_EQ(start.exitCode, std::string(error) == "EIO" ? 1 : 0) << start.err;
            }
            if (std::string(error) == "EINTR") {
                EXPECT_EQ(start.exitCode, 0)
                    << "an interrupted sync was not made again: " << start.err;
            }
        }
    }
    EXPECT_GT(failed, 0) << "no failed sync failed a start";
}

// A commit whose sync keeps failing is cut from the write-ahead log: neither this
// process's close nor the next process's recovery of the write-ahead log brings it back.
TEST_F(StoreSync, ACommitWhoseSyncFailsForGoodIsTakenBack) {
    const std::string path = folder_ / "store";
    const auto start = Kestrin::Testing::runTampered(
        firstStart(path), Kestrin::Testing::tamperingAt(calls_[commit_], "error=EIO", true),
        folder_.path().string());
    EXPECT_EQ(start.exitCode, 1) << start.err;
    EXPECT_THAT(start.err, HasSubstr("disk I/O error"));
    const auto next = nextStart(path, folder_.path().string());
    EXPECT_EQ(next.exitCode, 0) << next.err;
    EXPECT_THAT(next.out, HasSubstr(kJustInstalled));
}

// When the failed commit cannot be cut from the write-ahead log either, it stands:
// the start says so with a status of its own, and the next start sees it.
TEST_F(StoreSync, ACommitThatCannotBeTakenBackSaysItWasRecorded) {
    const std::string path = folder_ / "store";
    const TracedCall cut{"ftruncate", callsBefore(calls_, commit_, "ftruncate") + 1, ""};
    const auto start = Kestrin::Testing::runTampered(
        firstStart(path),
        {Kestrin::Testing::tamperingAt(calls_[commit_], "error=EIO", true),
         Kestrin::Testing::tamperingAt(cut, "error=EIO", true)},
        folder_.path().string());
    EXPECT_EQ(start.exitCode, kRecordedNotLasting) << start.err;
    EXPECT_THAT(start.out, HasSubstr(kJustInstalled));
    EXPECT_THAT(start.err, HasSubstr("recorded, but the disk did not confirm"));
    const auto next = nextStart(path, folder_.path().string());
    EXPECT_EQ(next.exitCode, 0) << next.err;
    EXPECT_THAT(next.out, HasSubstr(kUsualLaunch));
}

// Every folder that a first start makes, and the folder that the store is
// moved into, is synced through the folder that holds it before that
// descriptor goes: a loss of power cannot take the store's folder, nor the
// store with it.
TEST_F(StoreSync, AFirstStartSyncsEachFolderItMakesIntoItsParent) {
    const std::string path = folder_ / "a/b/store";
    Kestrin::Testing::ProcessResult traced;
    const auto calls =
        Kestrin::Testing::traceCalls(firstStart(path), folder_.path().string(), &traced);
    ASSERT_EQ(traced.exitCode, 0) << traced.err;
    const auto syncedBeforeClosed = [&](std::size_t from, int fd) {
        for (std::size_t j = from + 1; j < calls.size(); ++j) {
            if (calls[j].name == "fsync" && on(calls[j], fd)) return true;
            if (calls[j].name == "close" && on(calls[j], fd)) return false;
        }
        return false;
    };
    int made = 0;
    int placed = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const auto& call = calls[i];
        const bool madeFolder = call.name == "mkdirat" && returned(call) == 0;
        const bool placedStore = call.name == "renameat2" && returned(call) == 0 &&
                                 call.line.find("\"settings.db\"") != std::string::npos;
        if (!madeFolder && !placedStore) continue;
        SCOPED_TRACE(call.line);
        made += madeFolder;
        placed += placedStore;
        const int parent = std::atoi(call.line.c_str() + call.line.find('(') + 1);
        EXPECT_TRUE(syncedBeforeClosed(i, parent));
    }
    EXPECT_EQ(made, 3);
    EXPECT_EQ(placed, 1);
}

}  // namespace
}  // namespace Kestrin::App
