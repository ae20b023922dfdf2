// The queries are free for the host: no allocation and no call of a host
// service. Counting allocations needs this program's own operator new.

#include <gtest/gtest.h>

#include <kestrin/LaunchTypeProcessor.h>

#include "support/CountingAllocator.h"
#include "support/TestHost.h"

namespace Kestrin::App {
namespace {

TEST(LaunchTypeProcessorQueries, NeitherAllocateNorCallTheHost) {
#if defined(_WIN32)
    GTEST_SKIP() << "a DLL's allocations do not reach the program's replaced operator new, "
                    "so they cannot be counted here";
#endif
    Testing::TestHost host;
    const auto processor = host.start();
    const ILaunchTypeProcessor& queries = processor;
    const auto calls = host.journal->size();
    const auto before = Testing::allocationCount.load();
    ASSERT_GT(before, 0) << "the counting operator new is not in use";

    int firsts = 0;
    for (int i = 0; i < 1000; ++i) {
        firsts += queries.isFirstProductLaunch() + queries.isFirstApplicationLaunch();
        firsts += queries.getProductLaunchType() == LaunchType::JustInstalled;
        firsts += queries.getApplicationLaunchType() == LaunchType::JustInstalled;
    }

    EXPECT_EQ(Testing::allocationCount.load(), before);
    EXPECT_EQ(host.journal->size(), calls);
    EXPECT_EQ(firsts, 4000);
}

}  // namespace
}  // namespace Kestrin::App
