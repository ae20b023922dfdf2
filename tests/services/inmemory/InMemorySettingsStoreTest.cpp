/*
 * Checks a settings store held in memory and a clock that stands at a set instant. Values are
 * written under a key by typed setters and read back by typed getters, which return the caller's
 * fallback when the key is absent or holds another kind. Each test builds its own store, so no
 * state passes between them.
 */
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include <kestrin/services/FixedClock.h>
#include <kestrin/services/InMemorySettingsStore.h>

namespace Kestrin::App {
namespace {

TEST(InMemorySettingsStore, NewStoreGivesDefaults) {
    const InMemorySettingsStore store;
    for (const char* key : {"IsRun", "Version", "InstallDateTime", "DateTime"}) {
        EXPECT_EQ(store.getString(key, ""), "") << key;
        // Asked after the read, so this also shows that reading with a default does not create the
        // key.
        EXPECT_FALSE(store.contains(key));
    }
    EXPECT_EQ(store.getInt("ProductInstallType", 0), 0);
    EXPECT_EQ(store.getString("X", "fallback"), "fallback");
}

TEST(InMemorySettingsStore, ValuesComeBackByteForByte) {
    InMemorySettingsStore store;
    // The length is passed because the text holds a zero byte; without it the string would end
    // after "a". The seven bytes include trailing space and a byte that is not valid UTF-8.
    const std::string text("a\0b  \xff ", 7);
    store.setString("text", text);
    store.setInt("min", std::numeric_limits<std::int32_t>::min());
    store.setInt("max", std::numeric_limits<std::int32_t>::max());
    store.setInt64("wide", std::numeric_limits<std::int64_t>::min());
    store.setBool("flag", true);

    EXPECT_EQ(store.getString("text", ""), text);
    EXPECT_EQ(store.getInt("min", 0), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(store.getInt("max", 0), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(store.getInt64("wide", 0), std::numeric_limits<std::int64_t>::min());
    EXPECT_TRUE(store.getBool("flag", false));
    EXPECT_EQ(store.getString("Text", "-"), "-") << "keys are matched exactly";
}

TEST(InMemorySettingsStore, EachKeyHoldsOneKindOfValue) {
    InMemorySettingsStore store;
    store.setString("k", "3");
    EXPECT_EQ(store.getInt("k", -1), -1);
    // Setting an integer replaces the string under the same key. Kinds are not converted, not even
    // from "3" to 3 or from int to the wider int64.
    store.setInt("k", 3);
    EXPECT_EQ(store.getString("k", "none"), "none");
    EXPECT_EQ(store.getInt64("k", -1), -1);
    EXPECT_EQ(store.getInt("k", -1), 3);

    EXPECT_TRUE(store.remove("k"));
    // The result tells whether there was anything to remove, so a second call gives false.
    EXPECT_FALSE(store.remove("k"));
    EXPECT_EQ(store.getInt("k", -1), -1);
    EXPECT_TRUE(store.entries().empty());
}

TEST(FixedClock, StandsStill) {
    const Time::FixedClock clock(-86400, 5);
    const Time::ISystemClock& system = clock;
    EXPECT_EQ(system.toTimeT(system.now()), -86400);
    EXPECT_EQ(system.now().nanoseconds, 5);
    // The largest second count must survive the round trip; folding it into a 64-bit count of
    // nanoseconds would overflow.
    EXPECT_EQ(system.toTimeT(system.fromTimeT(std::numeric_limits<std::int64_t>::max())),
              std::numeric_limits<std::int64_t>::max());
}

}  // namespace
}  // namespace Kestrin::App
