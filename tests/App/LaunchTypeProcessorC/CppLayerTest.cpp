// The header-only C++ layer over the C interface, as a host compiles it.
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include <kestrin/launch_type_processor.hpp>

namespace {

using Kestrin::C::decideLaunch;
using Kestrin::C::LaunchResult;

// A store of two maps, one for each kind of value, so the same key could sit in both. The tests
// fill and read the maps directly, and such edits don't count in `writes`.
class MapStore final : public Kestrin::C::SettingsStore {
public:
    std::optional<std::string> getString(const std::string& key) override {
        // Checked before the lookup, so the refusal comes whether or not the key is there. The
        // other three methods don't look at `failOn`.
        if (key == failOn) throw Refusal{key};
        const auto found = texts.find(key);
        return found == texts.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    std::optional<std::int32_t> getInt(const std::string& key) override {
        const auto found = integers.find(key);
        return found == integers.end() ? std::nullopt : std::optional<std::int32_t>(found->second);
    }
    void setString(const std::string& key, const std::string& value) override {
        texts[key] = value;
        ++writes;
    }
    void setInt(const std::string& key, std::int32_t value) override {
        integers[key] = value;
        ++writes;
    }

    // The host's own exception, which must come back out of decideLaunch.
    struct Refusal {
        std::string key;
    };

    std::map<std::string, std::string> texts;
    std::map<std::string, std::int32_t> integers;
    std::string failOn;
    // Counts set calls of both kinds, including one that writes the value already there, so an
    // unchanged sum means that no set was called.
    int writes = 0;
};

class StoppedClock final : public Kestrin::C::Clock {
public:
    std::int64_t now() override { return 1798761600; }
};

TEST(CppLayer, RecordsAStartAndTheNextIsUsual) {
    MapStore product, application;
    StoppedClock clock;
    // The length is given because the text has a NUL inside: 9 bytes, the NUL and 7 more make 17.
    // Built from the literal alone, the string would end after "installed".
    product.texts["DateTime"] = std::string("installed\0at noon", 17);

    const LaunchResult first = decideLaunch(product, application, {1, 4, 2}, clock);
    EXPECT_EQ(first.productLaunchType, KESTRIN_JUST_INSTALLED);
    EXPECT_EQ(first.applicationLaunchType, KESTRIN_JUST_INSTALLED);
    EXPECT_TRUE(first.firstProductLaunch);
    EXPECT_TRUE(first.firstApplicationLaunch);
    EXPECT_EQ(product.texts["Version"], "1-4-2");
    // std::string compares all 17 bytes, so a copy cut at the NUL would fail here.
    EXPECT_EQ(application.texts["InstallDateTime"], product.texts["DateTime"]);
    EXPECT_EQ(product.integers["ProductInstallType"], KESTRIN_JUST_INSTALLED);

    // Taken after the first start, whose own writes would otherwise hide those of the second.
    const int writes = product.writes + application.writes;
    const LaunchResult second = decideLaunch(product, application, {1, 4, 2}, clock);
    EXPECT_EQ(Kestrin::C::launchTypeText(second.productLaunchType), "UsualLaunch");
    EXPECT_EQ(Kestrin::C::launchTypeText(second.applicationLaunchType), "UsualLaunch");
    EXPECT_EQ(product.writes + application.writes, writes);

    // Two components are enough: 1.5 against the recorded "1-4-2" is an update.
    const LaunchResult updated = decideLaunch(product, application, {1, 5}, clock);
    EXPECT_EQ(updated.productLaunchType, KESTRIN_UPDATED);
}

TEST(CppLayer, TheHostsOwnExceptionComesBack) {
    MapStore product, application;
    StoppedClock clock;
    product.failOn = "IsRun";
    try {
        // Nothing to catch means the refusal was swallowed. An exception of another type passes
        // the handler below and fails the test as well.
        decideLaunch(product, application, {1}, clock);
        ADD_FAILURE() << "no exception";
    } catch (const MapStore::Refusal& refusal) {
        EXPECT_EQ(refusal.key, "IsRun");
    }
    // "IsRun" of the product is read before anything is written, so a refusal there leaves both
    // stores as they were.
    EXPECT_EQ(product.writes + application.writes, 0);
}

TEST(CppLayer, VersionsHoldAtMostFourComponents) {
    EXPECT_NO_THROW(Kestrin::C::Version({1, 2, 3, 4}));
    EXPECT_THROW(Kestrin::C::Version({1, 2, 3, 4, 5}), std::invalid_argument);
}

}  // namespace
