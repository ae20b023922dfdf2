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

using Testing::kInstalledAt;
using Testing::StoreContents;
using Testing::TestHost;
using Testing::usualApplicationStore;
using Testing::usualProductStore;

// The current version of every test host here is 2.5.1.

LaunchType type(std::int32_t value) { return static_cast<LaunchType>(value); }

// Compares the whole journal text, so the store, the operation and the key must all match.
bool journalHas(const TestHost& host, const std::string& call) {
    const auto& calls = host.journal->calls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// `expected` is the product's type and, in every row, the application's as well.
struct ProductCase {
    const char* name;
    StoreContents product;
    LaunchType expected;
};

void PrintTo(const ProductCase& c, std::ostream* out) { *out << c.name; }

// The suite's name ties the test to its table, so each table needs a class of its own. A row runs
// as Table/ProductDecision.DecidesProductAndApplicationFollows/OldVersion, for example.
class ProductDecision : public testing::TestWithParam<ProductCase> {};

// The application store gets the product's own "DateTime" as its timestamp copy, even where the
// product has none. It therefore gives no reason of its own for another type, and whatever the
// application reports beyond a usual launch comes from the product.
TEST_P(ProductDecision, DecidesProductAndApplicationFollows) {
    TestHost host;
    GetParam().product.applyTo(*host.productData);
    // An application store that on its own would be a usual launch.
    usualApplicationStore()
        .installDateTime(GetParam().product.dateTime())
        .applyTo(*host.applicationData);

    const auto processor = host.start();

    const LaunchType expected = GetParam().expected;
    EXPECT_EQ(processor.getProductLaunchType(), expected);
    // Only a usual product launch lets the application be decided from its own store, which begins
    // with its run marker.
    if (expected == LaunchType::UsualLaunch) {
        EXPECT_EQ(processor.getApplicationLaunchType(), LaunchType::UsualLaunch);
        EXPECT_TRUE(journalHas(host, "application.getString(IsRun)"));
    } else {
        // Otherwise the application takes the product's type unexamined: neither its run marker
        // nor its timestamp copy may be read. Writes to its store are not checked here.
        EXPECT_EQ(processor.getApplicationLaunchType(), expected);
        EXPECT_FALSE(journalHas(host, "application.getString(IsRun)"));
        EXPECT_FALSE(journalHas(host, "application.getString(InstallDateTime)"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProductDecision,
    testing::Values(
        ProductCase{"FreshInstall", {}, LaunchType::JustInstalled},
        ProductCase{"EmptyRunMarker", usualProductStore(4).isRun(""), LaunchType::JustInstalled},
        ProductCase{"NoRunMarkerBeatsOldVersion",
                    usualProductStore(4).isRun(std::nullopt).version("2.4.0").installDateTime("x"),
                    LaunchType::JustInstalled},
        ProductCase{"OldVersion", usualProductStore(4).version("2.4.0"), LaunchType::Updated},
        ProductCase{"NewerStoredVersion", usualProductStore(4).version("2.6.0"),
                    LaunchType::Updated},
        ProductCase{"OldVersionBeatsOtherTimestamp",
                    usualProductStore(4).version("2.4.0").installDateTime("x"),
                    LaunchType::Updated},
        ProductCase{"NoStoredVersion", usualProductStore(4).version(std::nullopt),
                    LaunchType::Updated},
        ProductCase{"MalformedStoredVersion", usualProductStore(4).version("two.five"),
                    LaunchType::Updated},
        ProductCase{"Usual", usualProductStore(1), LaunchType::UsualLaunch},
        ProductCase{"AnyRunMarkerCounts", usualProductStore(1).isRun("false"),
                    LaunchType::UsualLaunch},
        ProductCase{"HyphenatedVersion", usualProductStore(1).version("2-5-1"),
                    LaunchType::UsualLaunch},
        ProductCase{"FourthComponentIgnored", usualProductStore(1).version("2.5.1.77"),
                    LaunchType::UsualLaunch},
        ProductCase{"NoTimestampsAtAll",
                    usualProductStore(1).installDateTime(std::nullopt).dateTime(std::nullopt),
                    LaunchType::UsualLaunch},
        ProductCase{"OtherTimestamp", usualProductStore(1).installDateTime("2026-12-01T08:00:00Z"),
                    LaunchType::Reinstalled},
        ProductCase{"TimestampInOtherCase",
                    usualProductStore(1).installDateTime("2026-11-30t08:00:00z"),
                    LaunchType::Reinstalled},
        ProductCase{"TimestampWithTrailingBlank",
                    usualProductStore(1).installDateTime(kInstalledAt + " "),
                    LaunchType::Reinstalled},
        ProductCase{"NoInstallTimestampCopy", usualProductStore(1).installDateTime(std::nullopt),
                    LaunchType::Reinstalled}),
    [](const testing::TestParamInfo<ProductCase>& info) { return std::string(info.param.name); });

// `productInstallType` goes into the product store, not the application's; nullopt means that the
// product has none recorded.
struct ApplicationCase {
    const char* name;
    std::optional<std::int32_t> productInstallType;
    StoreContents application;
    LaunchType expected;
};

void PrintTo(const ApplicationCase& c, std::ostream* out) { *out << c.name; }

class ApplicationDecision : public testing::TestWithParam<ApplicationCase> {};

// The product store is a usual one in every row and only its install type varies, so the
// application's own store and that number decide the result.
TEST_P(ApplicationDecision, AfterUsualProductLaunch) {
    TestHost host;
    usualProductStore(GetParam().productInstallType).applyTo(*host.productData);
    GetParam().application.applyTo(*host.applicationData);

    const auto processor = host.start();

    // Checked first as the row's premise: after any other product launch the application would
    // just follow the product, and the row would say nothing about its own decision.
    EXPECT_EQ(processor.getProductLaunchType(), LaunchType::UsualLaunch);
    EXPECT_EQ(processor.getApplicationLaunchType(), GetParam().expected);
}

// Without a run marker the application counts as new, whatever the product's history.
const StoreContents kNewApplication{};
// This one has run before, but at 2.4.0 against the current 2.5.1. It differs from a new
// application where the install type is absent or 0: a new one is then JustInstalled, this one
// Undetermined.
const StoreContents kOlderApplication = usualApplicationStore().version("2.4.0");

// The install type counts only for an application that is new or at another version. With 3
// recorded, an older application is Updated, but a current one is UsualLaunch, or Reinstalled when
// its timestamp copy differs. Values outside the named types, 7 and -5, pass through without being
// clamped. In AppOwnDateTimeIgnored the application's two "X" timestamps agree, yet the copy is
// held against the product's "DateTime", so the result is Reinstalled.
INSTANTIATE_TEST_SUITE_P(
    Table, ApplicationDecision,
    testing::Values(
        // A new application takes the product's recorded install type.
        ApplicationCase{"NewAppNoInstallType", std::nullopt, kNewApplication,
                        LaunchType::JustInstalled},
        ApplicationCase{"NewAppInstallType0", 0, kNewApplication, LaunchType::JustInstalled},
        ApplicationCase{"NewAppInstallType1", 1, kNewApplication, LaunchType::JustInstalled},
        ApplicationCase{"NewAppInstallType2", 2, kNewApplication, LaunchType::Reinstalled},
        ApplicationCase{"NewAppInstallType3", 3, kNewApplication, LaunchType::Updated},
        ApplicationCase{"NewAppInstallType4", 4, kNewApplication, LaunchType::UsualLaunch},
        ApplicationCase{"NewAppInstallType7", 7, kNewApplication, type(7)},
        // An application left at another version than the product's takes the
        // install type as it is, whatever integer it holds.
        ApplicationCase{"OlderAppNoInstallType", std::nullopt, kOlderApplication,
                        LaunchType::Undetermined},
        ApplicationCase{"OlderAppInstallType0", 0, kOlderApplication, LaunchType::Undetermined},
        ApplicationCase{"OlderAppInstallType3", 3, kOlderApplication, LaunchType::Updated},
        ApplicationCase{"OlderAppInstallType7", 7, kOlderApplication, type(7)},
        ApplicationCase{"OlderAppNegativeInstallType", -5, kOlderApplication, type(-5)},
        ApplicationCase{"AppWithoutVersion", 2, usualApplicationStore().version(std::nullopt),
                        LaunchType::Reinstalled},
        ApplicationCase{"UsualApp", 3, usualApplicationStore(), LaunchType::UsualLaunch},
        ApplicationCase{"UsualAppHyphenated", 3, usualApplicationStore().version("2-5-1-0"),
                        LaunchType::UsualLaunch},
        ApplicationCase{"AppWithOtherTimestamp", 3,
                        usualApplicationStore().installDateTime("2026-01-01"),
                        LaunchType::Reinstalled},
        ApplicationCase{"AppWithoutTimestampCopy", 3,
                        usualApplicationStore().installDateTime(std::nullopt),
                        LaunchType::Reinstalled},
        // The application store's own "DateTime" and "ProductInstallType" play no part.
        ApplicationCase{
            "AppOwnDateTimeIgnored", std::nullopt,
            usualApplicationStore().installDateTime("X").dateTime("X").productInstallType(3),
            LaunchType::Reinstalled},
        ApplicationCase{"AppOwnInstallTypeIgnored", std::nullopt,
                        usualApplicationStore()
                            .isRun(std::nullopt)
                            .dateTime(kInstalledAt)
                            .productInstallType(3),
                        LaunchType::JustInstalled}),
    [](const testing::TestParamInfo<ApplicationCase>& info) {
        // The case's name becomes part of the test's name, so it must be unique in its table and
        // made of letters, digits and underscores only; GoogleTest rejects others.
        return std::string(info.param.name);
    });

}  // namespace
}  // namespace Kestrin::App
