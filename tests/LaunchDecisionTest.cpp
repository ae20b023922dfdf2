// The decision tables: how the stores' contents decide the product and the
// application launch types.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <kestrin/LaunchTypeProcessor.h>

#include "support/TestHost.h"

namespace Kestrin::App {
namespace {

using Testing::StoreContents;
using Testing::TestHost;

// The current version of every test host here is 2.5.1.
const std::string kInstalledAt = "2026-11-30T08:00:00Z";

// Makes values that have no named enumerator, such as 7 and -5, for the cases where a stored
// integer comes through unchanged.
LaunchType type(std::int32_t value) { return static_cast<LaunchType>(value); }

// The match is on the whole call text, so store name, method and key must all agree with what the
// journal writes.
bool journalHas(const TestHost& host, const std::string& call) {
    const auto& calls = host.journal->calls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// The braces in the table fill the product store in the order run marker, version, the timestamp
// copy kept under InstallDateTime, the installer's DateTime and the install type. A nullopt stands
// for an absent entry, which differs from an empty string.
struct ProductCase {
    const char* name;
    StoreContents product;
    LaunchType expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of the raw bytes of the struct.
void PrintTo(const ProductCase& c, std::ostream* out) { *out << c.name; }

class ProductDecision : public testing::TestWithParam<ProductCase> {};

TEST_P(ProductDecision, DecidesProductAndApplicationFollows) {
    TestHost host;
    // Both stores must be filled before host.start(), because the launch types are decided from
    // what they hold at that moment.
    GetParam().product.applyTo(*host.productData);
    // An application store that on its own would be a usual launch.
    StoreContents{"true", "2.5.1", GetParam().product.dateTime, std::nullopt, std::nullopt}.applyTo(
        *host.applicationData);

    const auto processor = host.start();

    // A product result other than UsualLaunch settles the application too. The journal shows that
    // the application's run marker and timestamp were then not even read, which equal results
    // alone could not prove, since the application store here would give UsualLaunch.
    const LaunchType expected = GetParam().expected;
    EXPECT_EQ(processor.getProductLaunchType(), expected);
    if (expected == LaunchType::UsualLaunch) {
        EXPECT_EQ(processor.getApplicationLaunchType(), LaunchType::UsualLaunch);
        EXPECT_TRUE(journalHas(host, "application.getString(IsRun)"));
    } else {
        EXPECT_EQ(processor.getApplicationLaunchType(), expected);
        EXPECT_FALSE(journalHas(host, "application.getString(IsRun)"));
        EXPECT_FALSE(journalHas(host, "application.getString(InstallDateTime)"));
    }
}

// The cases fix the order of the checks: run marker, then version, then timestamp.
// NoRunMarkerBeatsOldVersion has version 2.4.0 and timestamp "x", yet gives JustInstalled because
// the marker is missing; with the marker set, the same version and timestamp give Updated.
// Versions are compared for difference, not for order, so a stored 2.6.0 is Updated as well. Only
// three components count, with dots or hyphens between them, while timestamps must match byte for
// byte, even in letter case and trailing blanks.
INSTANTIATE_TEST_SUITE_P(
    Table, ProductDecision,
    testing::Values(
        ProductCase{"FreshInstall", {}, LaunchType::JustInstalled},
        ProductCase{"EmptyRunMarker", {"", "2.5.1", kInstalledAt, kInstalledAt, 4},
                    LaunchType::JustInstalled},
        ProductCase{"NoRunMarkerBeatsOldVersion", {std::nullopt, "2.4.0", "x", kInstalledAt, 4},
                    LaunchType::JustInstalled},
        ProductCase{"OldVersion", {"true", "2.4.0", kInstalledAt, kInstalledAt, 4},
                    LaunchType::Updated},
        ProductCase{"NewerStoredVersion", {"true", "2.6.0", kInstalledAt, kInstalledAt, 4},
                    LaunchType::Updated},
        ProductCase{"OldVersionBeatsOtherTimestamp", {"true", "2.4.0", "x", kInstalledAt, 4},
                    LaunchType::Updated},
        ProductCase{"NoStoredVersion", {"true", std::nullopt, kInstalledAt, kInstalledAt, 4},
                    LaunchType::Updated},
        ProductCase{"MalformedStoredVersion", {"true", "two.five", kInstalledAt, kInstalledAt, 4},
                    LaunchType::Updated},
        ProductCase{"Usual", {"true", "2.5.1", kInstalledAt, kInstalledAt, 1},
                    LaunchType::UsualLaunch},
        ProductCase{"AnyRunMarkerCounts", {"false", "2.5.1", kInstalledAt, kInstalledAt, 1},
                    LaunchType::UsualLaunch},
        ProductCase{"HyphenatedVersion", {"true", "2-5-1", kInstalledAt, kInstalledAt, 1},
                    LaunchType::UsualLaunch},
        ProductCase{"FourthComponentIgnored", {"true", "2.5.1.77", kInstalledAt, kInstalledAt, 1},
                    LaunchType::UsualLaunch},
        ProductCase{"NoTimestampsAtAll", {"true", "2.5.1", std::nullopt, std::nullopt, 1},
                    LaunchType::UsualLaunch},
        ProductCase{"OtherTimestamp", {"true", "2.5.1", "2026-12-01T08:00:00Z", kInstalledAt, 1},
                    LaunchType::Reinstalled},
        ProductCase{"TimestampInOtherCase", {"true", "2.5.1", "2026-11-30t08:00:00z", kInstalledAt, 1},
                    LaunchType::Reinstalled},
        ProductCase{"TimestampWithTrailingBlank", {"true", "2.5.1", kInstalledAt + " ", kInstalledAt, 1},
                    LaunchType::Reinstalled},
        ProductCase{"NoInstallTimestampCopy", {"true", "2.5.1", std::nullopt, kInstalledAt, 1},
                    LaunchType::Reinstalled}),
    [](const testing::TestParamInfo<ProductCase>& info) { return std::string(info.param.name); });

// The install type belongs to the product store and the remaining contents to the application
// store, so a case can set the two against each other.
struct ApplicationCase {
    const char* name;
    // With nullopt the product store has no install type at all. A new application treats that
    // like 0 and falls back to JustInstalled, while an older one gets Undetermined.
    std::optional<std::int32_t> productInstallType;
    StoreContents application;
    LaunchType expected;
};

// Keeps failure output to the case name, as for the product cases.
void PrintTo(const ApplicationCase& c, std::ostream* out) { *out << c.name; }

class ApplicationDecision : public testing::TestWithParam<ApplicationCase> {};

TEST_P(ApplicationDecision, AfterUsualProductLaunch) {
    TestHost host;
    // Marker present, version equal to the host's 2.5.1 and both timestamps equal make the product
    // a usual launch in each case. The outcome then depends on the application store and the
    // product's install type alone.
    StoreContents{"true", "2.5.1", kInstalledAt, kInstalledAt, GetParam().productInstallType}
        .applyTo(*host.productData);
    GetParam().application.applyTo(*host.applicationData);

    const auto processor = host.start();

    // Checked first in the output because the expected application type means something only after
    // a usual product launch.
    EXPECT_EQ(processor.getProductLaunchType(), LaunchType::UsualLaunch);
    EXPECT_EQ(processor.getApplicationLaunchType(), GetParam().expected);
}

// With no run marker the application counts as new, whatever the product has recorded.
const StoreContents kNewApplication{};
// Its timestamp copy equals the product's DateTime, so the version 2.4.0 is the one thing that
// sets it apart from a usual application.
const StoreContents kOlderApplication{"true", "2.4.0", kInstalledAt, std::nullopt, std::nullopt};

// The two groups differ for the install type 0: a new application turns it into JustInstalled, an
// older one keeps it as Undetermined. From 2 upwards both pass the integer on, so 3 gives Updated
// and 7 gives type(7). An application at the product's version skips the install type, so UsualApp
// stays usual despite the recorded 3. Its timestamp copy is compared with the product's DateTime,
// not its own: AppOwnDateTimeIgnored holds "X" in both places and is still Reinstalled.
INSTANTIATE_TEST_SUITE_P(
    Table, ApplicationDecision,
    testing::Values(
        // A new application takes the product's recorded install type.
        ApplicationCase{"NewAppNoInstallType", std::nullopt, kNewApplication, LaunchType::JustInstalled},
        ApplicationCase{"NewAppInstallType0", 0, kNewApplication, LaunchType::JustInstalled},
        ApplicationCase{"NewAppInstallType1", 1, kNewApplication, LaunchType::JustInstalled},
        ApplicationCase{"NewAppInstallType2", 2, kNewApplication, LaunchType::Reinstalled},
        ApplicationCase{"NewAppInstallType3", 3, kNewApplication, LaunchType::Updated},
        ApplicationCase{"NewAppInstallType4", 4, kNewApplication, LaunchType::UsualLaunch},
        ApplicationCase{"NewAppInstallType7", 7, kNewApplication, type(7)},
        // An application left at another version than the product's takes the
        // install type as it is, whatever integer it holds.
        ApplicationCase{"OlderAppNoInstallType", std::nullopt, kOlderApplication, LaunchType::Undetermined},
        ApplicationCase{"OlderAppInstallType0", 0, kOlderApplication, LaunchType::Undetermined},
        ApplicationCase{"OlderAppInstallType3", 3, kOlderApplication, LaunchType::Updated},
        ApplicationCase{"OlderAppInstallType7", 7, kOlderApplication, type(7)},
        ApplicationCase{"OlderAppNegativeInstallType", -5, kOlderApplication, type(-5)},
        ApplicationCase{"AppWithoutVersion", 2, {"true", std::nullopt, kInstalledAt, std::nullopt, std::nullopt},
                        LaunchType::Reinstalled},
        ApplicationCase{"UsualApp", 3, {"true", "2.5.1", kInstalledAt, std::nullopt, std::nullopt},
                        LaunchType::UsualLaunch},
        ApplicationCase{"UsualAppHyphenated", 3, {"true", "2-5-1-0", kInstalledAt, std::nullopt, std::nullopt},
                        LaunchType::UsualLaunch},
        ApplicationCase{"AppWithOtherTimestamp", 3, {"true", "2.5.1", "2026-01-01", std::nullopt, std::nullopt},
                        LaunchType::Reinstalled},
        ApplicationCase{"AppWithoutTimestampCopy", 3, {"true", "2.5.1", std::nullopt, std::nullopt, std::nullopt},
                        LaunchType::Reinstalled},
        // The application store's own "DateTime" and "ProductInstallType" play no part.
        ApplicationCase{"AppOwnDateTimeIgnored", std::nullopt, {"true", "2.5.1", "X", "X", 3},
                        LaunchType::Reinstalled},
        ApplicationCase{"AppOwnInstallTypeIgnored", std::nullopt, {std::nullopt, "2.5.1", kInstalledAt, kInstalledAt, 3},
                        LaunchType::JustInstalled}),
    [](const testing::TestParamInfo<ApplicationCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Kestrin::App
