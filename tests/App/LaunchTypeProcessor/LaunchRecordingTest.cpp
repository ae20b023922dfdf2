// What a start writes back into the stores, and that the next start over
// them is a usual one.
#include <algorithm>
#include <cstdint>
#include <locale>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <kestrin/LaunchTypeProcessor.h>

#include "support/LogCapture.h"
#include "support/TestHost.h"
#include "support/TimeZoneAndLocale.h"
#include "support/VersionLibraryProbe.h"

namespace Kestrin::App {
namespace {

using testing::ElementsAre;
using Testing::HostFailure;
using testing::IsEmpty;
using Testing::kInstalledAt;
using Testing::LogCapture;
using Testing::ScopedGlobalLocale;
using Testing::ScopedTimeZone;
using Testing::StoreContents;
using Testing::TestHost;
using Testing::usualApplicationStore;
using Testing::usualProductStore;

// TestHost's clock under UTC and the classic locale.
const std::string kStartedAt = Testing::onPlatform("Fri Jan  1 00:00:00 2027", "01/01/27 00:00:00");

// Expected journal lines for recording one store, in the order in which they must be written. The
// date is the product's DateTime for either store. A null firstStart leaves out DateOfFirstStart,
// which is expected after a first installation but not after an update or a reinstallation.
std::vector<std::string> recorded(const std::string& store, const std::string& dateTime,
                                  const char* firstStart = nullptr) {
    std::vector<std::string> writes = {
        store + ".setString(InstallDateTime=" + dateTime + ")",
        store + ".setString(IsRun=true)",
        store + ".setString(Version=2-5-1)",
        store + ".setString(VersionByInstaller=2-5-1)",
    };
    if (firstStart) writes.push_back(store + ".setString(DateOfFirstStart=" + firstStart + ")");
    return writes;
}

// Joins expected write lists. Argument-dependent lookup would search std for vectors of strings,
// so this is found by ordinary lookup and has to stay declared before the case table in the same
// namespace.
std::vector<std::string> operator+(std::vector<std::string> left,
                                   const std::vector<std::string>& right) {
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

// The install type goes to the product store even when it is the application that was recorded,
// which is why the prefix is fixed. An application added later reads its launch type from there.
std::vector<std::string> installType(std::int32_t type) {
    return {"product.setInt(ProductInstallType=" + std::to_string(type) + ")"};
}

// One start: what both stores hold beforehand, the two launch types it must report, and the
// complete list of writes.
struct RecordingCase {
    const char* name;
    StoreContents product;
    StoreContents application;
    LaunchType productType;
    LaunchType applicationType;
    // Compared as a whole and in order, so an empty list demands that nothing is written.
    std::vector<std::string> writes;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name; without it a
// failure would dump the raw bytes of the structure.
void PrintTo(const RecordingCase& c, std::ostream* out) { *out << c.name; }

class LaunchRecording : public testing::TestWithParam<RecordingCase> {
protected:
    // The text of DateOfFirstStart depends on both the time zone and the global locale, so both
    // are fixed before the test body runs; otherwise kStartedAt would match on some machines and
    // not on others.
    ScopedTimeZone zone_{"UTC0"};
    ScopedGlobalLocale locale_{std::locale::classic()};
};

TEST_P(LaunchRecording, WritesInOrder) {
    TestHost host;
    // Filling the stores through productData and applicationData leaves no trace in the journal,
    // so the writes compared below are those of the start alone.
    GetParam().product.applyTo(*host.productData);
    GetParam().application.applyTo(*host.applicationData);

    const auto processor = host.start();

    EXPECT_EQ(processor.getProductLaunchType(), GetParam().productType);
    EXPECT_EQ(processor.getApplicationLaunchType(), GetParam().applicationType);
    EXPECT_EQ(host.journal->writes(), GetParam().writes);
}

// The application store's own "DateTime" and "InstallDateTime", which
// recording must not copy.
const StoreContents kStaleApplication =
    usualApplicationStore().installDateTime("stale").dateTime("app own").productInstallType(3);

// Cases worth tracing: in ApplicationUndetermined the product is usual with no useful install type
// and the application's version differs, so the application is recorded but no install type is
// written; type 7 behaves likewise. NewApplicationOfUsualProduct finds the stored type 4, so its
// empty store stays empty. In ProductWithoutDateTime the missing date reads as empty text and
// differs from "x"; the application's own empty date would match, yet it follows the product to
// Reinstalled.
INSTANTIATE_TEST_SUITE_P(
    Journal, LaunchRecording,
    testing::Values(
        RecordingCase{"FreshInstall",
                      StoreContents().dateTime(kInstalledAt).productInstallType(2),
                      {},
                      LaunchType::JustInstalled,
                      LaunchType::JustInstalled,
                      recorded("product", kInstalledAt, kStartedAt.c_str()) + installType(1) +
                          recorded("application", kInstalledAt, kStartedAt.c_str()) +
                          installType(1)},
        RecordingCase{"Updated", usualProductStore(1).version("2.4.0"), kStaleApplication,
                      LaunchType::Updated, LaunchType::Updated,
                      recorded("product", kInstalledAt) + installType(3) +
                          recorded("application", kInstalledAt) + installType(3)},
        RecordingCase{"Reinstalled", usualProductStore(1).installDateTime("earlier"),
                      kStaleApplication, LaunchType::Reinstalled, LaunchType::Reinstalled,
                      recorded("product", kInstalledAt) + installType(2) +
                          recorded("application", kInstalledAt) + installType(2)},
        RecordingCase{"ApplicationReinstalled", usualProductStore(1), kStaleApplication,
                      LaunchType::UsualLaunch, LaunchType::Reinstalled,
                      recorded("application", kInstalledAt) + installType(2)},
        RecordingCase{"ApplicationUndetermined", usualProductStore(),
                      usualApplicationStore().version("2.0.0"), LaunchType::UsualLaunch,
                      LaunchType::Undetermined, recorded("application", kInstalledAt)},
        RecordingCase{"ApplicationUnknownType", usualProductStore(7),
                      usualApplicationStore().version("2.0.0"), LaunchType::UsualLaunch,
                      static_cast<LaunchType>(7), recorded("application", kInstalledAt)},
        RecordingCase{"NewApplicationOfUsualProduct",
                      usualProductStore(4),
                      {},
                      LaunchType::UsualLaunch,
                      LaunchType::UsualLaunch,
                      {}},
        RecordingCase{"ProductWithoutDateTime",
                      usualProductStore(1).installDateTime("x").dateTime(std::nullopt),
                      usualApplicationStore().installDateTime(""), LaunchType::Reinstalled,
                      LaunchType::Reinstalled,
                      recorded("product", "") + installType(2) + recorded("application", "") +
                          installType(2)},
        RecordingCase{"Usual",
                      usualProductStore(1),
                      usualApplicationStore(),
                      LaunchType::UsualLaunch,
                      LaunchType::UsualLaunch,
                      {}}),
    [](const testing::TestParamInfo<RecordingCase>& info) { return std::string(info.param.name); });

TEST(LaunchRecordingEffects, FirstStartDateIsReplacedAndEqualInBothStores) {
    ScopedTimeZone zone("UTC0");
    ScopedGlobalLocale locale(std::locale::classic());
    TestHost host;
    // IsRun is absent, so this still counts as a first start, and a date left over from before
    // must be overwritten, not kept.
    host.productData->setString("DateOfFirstStart", "long ago");

    host.start();

    EXPECT_EQ(host.productString("DateOfFirstStart"), kStartedAt);
    EXPECT_EQ(host.applicationString("DateOfFirstStart"), kStartedAt);
}

// Past 2038 a 32-bit time_t would overflow; the locale's facet sees the year.
TEST(LaunchRecordingEffects, FirstStartDateAfter2038) {
    ScopedTimeZone zone("XST+10");
    ScopedGlobalLocale locale(std::locale(std::locale::classic(), new Testing::MarkingTimePut));
    TestHost host(Core::Version{2, 5, 1}, 4102444800);  // 2100-01-01 00:00:00 UTC

    host.start();

    // XST+10 is ten hours behind UTC, so midnight of 2100-01-01 falls on the previous afternoon,
    // in the previous year.
    EXPECT_EQ(host.productString("DateOfFirstStart"), "<%c of 2099-12-31 14:00>");
    EXPECT_EQ(host.applicationString("DateOfFirstStart"), "<%c of 2099-12-31 14:00>");
}

TEST(LaunchRecordingEffects, UsualLaunchCallsNeitherStoresNorVersionLibraryAfterDeciding) {
    if (!Testing::VersionLibraryProbe::available()) {
        GTEST_SKIP() << "the version library's calls cannot be observed on this platform";
    }
    TestHost host;
    usualProductStore(1).applyTo(*host.productData);
    usualApplicationStore().applyTo(*host.applicationData);
    // The probe writes into the host's own journal, which puts version library calls and store
    // calls into one sequence.
    Testing::VersionLibraryProbe probe(host.journal);

    host.start();

    const auto& calls = host.journal->calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "version.VersionToString"), 0);
    // The last read of the application's decision must also be the last call of all: a usual
    // launch prepares no version text and writes nothing afterwards.
    EXPECT_EQ(calls.back(), "application.getString(InstallDateTime)");
}

TEST(LaunchRecordingEffects, VersionTextIsMadeOncePerRecordedStore) {
    if (!Testing::VersionLibraryProbe::available()) {
        GTEST_SKIP() << "the version library's calls cannot be observed on this platform";
    }
    TestHost host;
    Testing::VersionLibraryProbe probe(host.journal);

    host.start();

    const auto& calls = host.journal->calls();
    // Both empty stores are recorded, each with one text that serves Version and
    // VersionByInstaller, hence 2. Shrinking happens for the current, the product's and the
    // application's version, hence 3, and just the two stored versions are parsed, hence 2.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "version.VersionToString"), 2);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "version.ShrinkVersion"), 3);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "version.VersionFromString"), 2);
}

TEST(LaunchRecordingFailure, FailedWriteStopsTheRecordingThere) {
    TestHost host;
    host.productData->setString("DateTime", kInstalledAt);
    // Owner counts taken before the start reveal a reference that survives the exception.
    const auto productOwners = host.product.use_count();
    const auto applicationOwners = host.application.use_count();
    // The failure hits the second write of the product, after InstallDateTime has been stored and
    // before IsRun is.
    host.journal->failOn("product.setString(IsRun=true)");
    LogCapture log;

    EXPECT_THROW(host.start(), HostFailure);

    // The write made before the failure stays, since recording does not roll back. IsRun must not
    // be there: it is written after the date, so an interrupted first start is still recognised as
    // one.
    EXPECT_THAT(
        host.productData->entries(),
        ElementsAre(testing::Pair("DateTime", InMemorySettingsStore::Value(kInstalledAt)),
                    testing::Pair("InstallDateTime", InMemorySettingsStore::Value(kInstalledAt))));
    // The product is recorded first, so its failure leaves the application store untouched.
    EXPECT_THAT(host.applicationData->entries(), IsEmpty());
    // The launch types are logged before recording begins, so the record exists although the
    // construction failed.
    EXPECT_EQ(log.records().size(), 1u);
    EXPECT_EQ(host.product.use_count(), productOwners);
    EXPECT_EQ(host.application.use_count(), applicationOwners);

    // The half-recorded product is decided from what it holds.
    host.journal->failOn("");
    EXPECT_EQ(host.start().getProductLaunchType(), LaunchType::JustInstalled);
}

// Store contents drawn from pools of the values that matter: absent keys,
// malformed, hyphenated and dotted versions, odd install types and timestamps
// that differ only by a blank.
class StoreGenerator {
public:
    explicit StoreGenerator(std::uint32_t seed) : random_(seed) {}

    // The draws are made in this order, a statement a key, so that a seed
    // keeps giving the same stores.
    StoreContents next() {
        StoreContents store;
        store.isRun(pick<std::string>({"", "true", "false", "1"}));
        store.version(pick<std::string>(
            {"", "2.5.1", "2-5-1", "2.5.1.9", "2.4", "junk", "99999999999.1", "2.5.1-beta"}));
        // Dates are compared as text, so kInstalledAt with a blank added is a different date and
        // must lead to a reinstallation.
        store.installDateTime(pick<std::string>({"", kInstalledAt, kInstalledAt + " ", "other"}));
        store.dateTime(pick<std::string>({"", kInstalledAt, kInstalledAt + " "}));
        store.productInstallType(pick<std::int32_t>({0, 1, 2, 3, 4, 7, -3}));
        return store;
    }

    Core::Version version() {
        const Core::Version versions[] = {{2, 5, 1}, {2, 5, 1, 9}, {1}, {}, {4294967295u, 0, 7}};
        // The bounds 0 and 4 are both inclusive and match the five versions above; they have to
        // change together with the list.
        return versions[std::uniform_int_distribution<std::size_t>(0, 4)(random_)];
    }

private:
    // Absent as often as any one value.
    template <typename T>
    std::optional<T> pick(std::vector<T> values) {
        // The upper bound is inclusive, so the draw has one outcome more than there are values,
        // and that extra index stands for an absent key. With a pool of four values a key is
        // missing in about one case of five.
        const auto index = std::uniform_int_distribution<std::size_t>(0, values.size())(random_);
        if (index == values.size()) return std::nullopt;
        return values[index];
    }

    // The sequence of mt19937 is fixed by the C++ standard, but the way uniform_int_distribution
    // maps it is not, so one seed may give other stores under another standard library.
    std::mt19937 random_;
};

Core::Version nextVersion(const Core::Version& version) {
    const auto patch = version.component(2);
    return Core::Version{version.component(0), version.component(1),
                         patch == 4294967295u ? patch - 1 : patch + 1};
}

// Starts once more over the host's stores; expects the given launch types.
void expectStart(TestHost& host, LaunchType product, LaunchType application, bool writes) {
    // Drops the calls of earlier starts, so the check on writes concerns this start alone.
    host.journal->clear();
    const auto processor = host.start();
    EXPECT_EQ(processor.getProductLaunchType(), product);
    EXPECT_EQ(processor.getApplicationLaunchType(), application);
    if (writes) {
        // The exact writes are pinned by the recording cases; with random contents it is enough
        // that something was written.
        EXPECT_THAT(host.journal->writes(), testing::Not(IsEmpty()));
    } else {
        EXPECT_THAT(host.journal->writes(), IsEmpty());
    }
}

TEST(LaunchRecordingProperty, RecordedStartIsFollowedByUsualOnes) {
    StoreGenerator generator(1222);
    for (int round = 0; round < 400; ++round) {
        TestHost host(generator.version());
        const StoreContents product = generator.next();
        const StoreContents application = generator.next();
        product.applyTo(*host.productData);
        application.applyTo(*host.applicationData);
        SCOPED_TRACE("round " + std::to_string(round));

        // The types of this first start are left unchecked, as random contents may lead to any of
        // them. What matters is that the stores are settled afterwards, whatever they held.
        host.start();
        expectStart(host, LaunchType::UsualLaunch, LaunchType::UsualLaunch, false);

        // One character added to the product's date makes it differ from the InstallDateTime
        // recorded in both stores, while the versions still match, so the answer is Reinstalled
        // for both.
        host.productData->setString("DateTime", host.productString("DateTime") + "+");
        expectStart(host, LaunchType::Reinstalled, LaunchType::Reinstalled, true);
        expectStart(host, LaunchType::UsualLaunch, LaunchType::UsualLaunch, false);

        // Now the version differs and the dates match. This start also leaves install type 3 in
        // the product store, which the step with the new application relies on.
        host.customization->version = nextVersion(host.customization->version);
        expectStart(host, LaunchType::Updated, LaunchType::Updated, true);
        expectStart(host, LaunchType::UsualLaunch, LaunchType::UsualLaunch, false);

        // The product was already recorded and stays usual. The new application takes the install
        // type 3 left by the update, so it reports Updated and not JustInstalled.
        host.switchToNewApplication();
        expectStart(host, LaunchType::UsualLaunch, LaunchType::Updated, true);
        expectStart(host, LaunchType::UsualLaunch, LaunchType::UsualLaunch, false);
        // Expectations do not end the test, so without this break one defect could be reported in
        // hundreds of rounds. The round number allows the failing stores to be drawn again.
        if (testing::Test::HasFailure()) {
            ADD_FAILURE() << "first failing round " << round;
            break;
        }
    }
}

}  // namespace
}  // namespace Kestrin::App
