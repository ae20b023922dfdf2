// The one error of the durable stores: callers read its reason, people its
// words.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include <kestrin/services/StoreError.h>

namespace Kestrin::App {
namespace {

using Reason = StoreError::Reason;

// The full text of what() is the location, a colon and a space, then the cause. The reason is not
// part of that text, so code that must tell Busy from another failure has to ask reason().
TEST(StoreError, KeepsReasonLocationAndCauseApart) {
    const StoreError error(Reason::Busy, "/home/u/.local/state/kestrin/settings.db",
                           "another process holds the database (waited 200 ms)");
    EXPECT_EQ(error.reason(), Reason::Busy);
    EXPECT_EQ(error.location(), "/home/u/.local/state/kestrin/settings.db");
    EXPECT_EQ(error.cause(), "another process holds the database (waited 200 ms)");
    EXPECT_STREQ(error.what(),
                 "/home/u/.local/state/kestrin/settings.db: another process holds the database "
                 "(waited 200 ms)");
}

TEST(StoreError, EveryReasonHasAWordOfItsOwn) {
    // This list is kept by hand: a reason added to the enumeration is checked only once it is
    // added here too.
    const Reason reasons[] = {Reason::Busy,        Reason::DiskFull,   Reason::NotOurs,
                              Reason::NewerSchema, Reason::Damaged,    Reason::RefusedForSafety,
                              Reason::InputOutput, Reason::BadName,    Reason::NotFound,
                              Reason::NestedStart, Reason::NotLasting, Reason::Unsupported};
    std::set<std::string> names;
    for (const Reason reason : reasons) {
        const std::string name = StoreError::reasonName(reason);
        EXPECT_NE(name, "unknown") << static_cast<int>(reason);
        names.insert(name);
    }
    // The set keeps a repeated word once, so if two of the twelve reasons shared a word it would
    // hold eleven names and this would fail.
    EXPECT_EQ(names.size(), std::size(reasons));
    EXPECT_STREQ(StoreError::reasonName(Reason::DiskFull), "disk full");
}

}  // namespace
}  // namespace Kestrin::App
