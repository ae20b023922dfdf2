// Starts in children of fork() made while another thread of the parent
// starts on the store that the parent holds: each child leaves that store
// alone, opens its own and starts, and nothing of anyone's is lost; and
// forks made while a thread of the parent is inside glog, which a child's
// start neither waits for nor finds held.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <glog/logging.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <kestrin/LaunchStart.h>
#include <kestrin/services/SqliteProductSettings.h>

#include "support/TempFolder.h"

namespace Kestrin::App {
namespace {

using Kestrin::Testing::TempFolder;

Core::Version version142() { return Core::Version{1, 4, 2}; }

// What a child does with the store it inherited before it opens its own.
enum class Inherited { DestroyedFirst, KeptBeside };

// The child's part: 0 when its start was made and was its application's
// first; the causes of the others go to standard error.
int startInChild(std::shared_ptr<IProductSettings>& held, const std::string& path,
                 const std::string& application, Inherited inherited) {
    try {
        held->applications();
        return 1;  // it used the store that its parent's thread was using
    } catch (const StoreError&) {}
    if (inherited == Inherited::DestroyedFirst) held.reset();
    try {
        const auto own = SqliteProductSettings::open(path);
        const StartResult result = startApplication(*own, application, version142());
        if (!result.firstApplicationLaunch) return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", application.c_str(), error.what());
        return 3;
    }
    if (held) {
        try {
            held->applications();
            return 4;
        } catch (const StoreError&) {}
    }
    return 0;
}

TEST(ForkedStart, ChildrenStartWhileAnotherThreadOfTheirParentDoes) {
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer's allocator does not hand its lock over at
    // fork(): a child forked while the other thread allocates would wait on
    // it for good, whatever the library does.
    GTEST_SKIP() << "the address sanitizer's allocator is not safe across fork()";
#endif
    TempFolder folder;
    const std::string path = folder / "settings.db";
    std::shared_ptr<IProductSettings> held = SqliteProductSettings::open(path);
    std::atomic<bool> stop{false};
    int parentStarts = 0;
    std::thread starter([&] {
        while (!stop) {
            // Most forks come while this thread hands its answer on, inside
            // the start's transaction.
            startApplication(*held, "Parent " + std::to_string(parentStarts), version142(),
                             [](const StartResult&) {
                                 std::this_thread::sleep_for(std::chrono::milliseconds(1));
                             });
            ++parentStarts;
            // A host's starts come apart: without a pause, another
            // process's start would wait for SQLite's busy handler to find
            // the store free between two of them.
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });

    constexpr int kChildren = 30;
    std::vector<pid_t> children;
    for (int index = 0; index < kChildren; ++index) {
        const pid_t child = ::fork();
        if (child == 0) {
            const Inherited inherited =
                index % 2 == 0 ? Inherited::DestroyedFirst : Inherited::KeptBeside;
            ::_exit(startInChild(held, path, "Child " + std::to_string(index), inherited));
        }
        ASSERT_GT(child, 0);
        children.push_back(child);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::vector<int> statuses;
    for (const pid_t child : children) {
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        statuses.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    stop = true;
    starter.join();
    EXPECT_THAT(statuses, testing::Each(0))
        << "1: used the inherited store, 2: not a first start, 3: refused, "
           "4: used the inherited store after opening its own";

    // Every start is kept once the last connection has gone.
    held.reset();
    const auto reopened = SqliteProductSettings::open(path);
    std::vector<std::string> expected;
    for (int index = 0; index < kChildren; ++index) {
        expected.push_back("Child " + std::to_string(index));
    }
    for (int index = 0; index < parentStarts; ++index) {
        expected.push_back("Parent " + std::to_string(index));
    }
    EXPECT_THAT(reopened->applications(), testing::UnorderedElementsAreArray(expected));
    EXPECT_GT(parentStarts, 0);
}

// A host's glog sink that holds the first record it is given, inside glog,
// until it is released.
class HoldingSink final : public google::LogSink {
public:
    using google::LogSink::send;
    void send(google::LogSeverity, const char*, const char*, int, const google::LogMessageTime&,
              const char*, size_t) override {
        std::unique_lock<std::mutex> lock(mutex_);
        if (entered_) return;
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
    }

    bool waitUntilEntered() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return entered_; });
    }

    void release() {
        const std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool released_ = false;
};

// The child's exit status, or -1 when it was still there after 20 s (it is
// killed then): longer than anything that a start waits for here.
int boundedWait(pid_t child) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return -1;
}

// Who is inside glog, in the host's sink, when the parent forks.
enum class InGlog { HostsOwnRecord, AStartsRecord };

class ForkedWhileInGlog : public testing::TestWithParam<InGlog> {};

TEST_P(ForkedWhileInGlog, TheForkGoesAheadAndTheChildStartsAtOnce) {
    TempFolder folder;
    const std::string path = folder / "settings.db";
    const auto held = SqliteProductSettings::open(path);
    startApplication(*held, "First", version142());

    HoldingSink sink;
    google::AddLogSink(&sink);
    std::thread writer([&] {
        if (GetParam() == InGlog::HostsOwnRecord) {
            LOG(INFO) << "the host's own record";
        } else {
            startApplication(*held, "Logged", version142());
        }
    });
    ASSERT_TRUE(sink.waitUntilEntered());

    // A fork that waited for host code would never return: the sink waits
    // for this thread.
    std::atomic<bool> forked{false};
    std::thread([&forked] {
        std::this_thread::sleep_for(std::chrono::seconds(20));
        if (forked) return;
        std::fprintf(stderr, "fork() hung while another thread was inside glog\n");
        ::_exit(3);
    }).detach();
    const pid_t child = ::fork();
    if (child == 0) {
        try {
            const auto own = SqliteProductSettings::open(path);
            ::_exit(startApplication(*own, "Child", version142()).firstApplicationLaunch ? 0 : 2);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "child: %s\n", error.what());
            ::_exit(1);
        }
    }
    forked = true;
    ASSERT_GT(child, 0);
    sink.release();
    writer.join();
    google::RemoveLogSink(&sink);
    EXPECT_EQ(boundedWait(child), 0) << "-1: the child's start hung, 1: refused, 2: not its first";
}

INSTANTIATE_TEST_SUITE_P(Cases, ForkedWhileInGlog,
                         testing::Values(InGlog::HostsOwnRecord, InGlog::AStartsRecord),
                         [](const testing::TestParamInfo<InGlog>& info) {
                             return info.param == InGlog::HostsOwnRecord ? "HostsOwnRecord"
                                                                         : "AStartsRecord";
                         });

}  // namespace
}  // namespace Kestrin::App
