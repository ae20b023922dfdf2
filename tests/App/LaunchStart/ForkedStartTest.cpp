// Starts in children of fork() made while another thread of the parent
// starts on the store that the parent holds: each child leaves that store
// alone, opens its own and starts, and nothing of anyone's is lost.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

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

}  // namespace
}  // namespace Kestrin::App
