// The snapshot, the local date and time and the rule, each driven on its own.
#include <cstdint>
#include <iterator>
#include <limits>
#include <locale>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "LaunchTypeProcessorInternal.h"
#include "support/TestHost.h"
#include "support/TimeZoneAndLocale.h"

namespace Kestrin::App {
namespace {

using Testing::ScopedGlobalLocale;
using Testing::ScopedTimeZone;
using Testing::StoreContents;
using Testing::TestHost;
using Testing::usualApplicationStore;

// The version is taken straight from the customization object's field and handed to
// makeLaunchContext, so a test can set the host up and then look at the snapshot without
// constructing a processor.
LaunchContext snapshotOf(const TestHost& host) {
    return makeLaunchContext(host.product, host.application, host.clock,
                             host.customization->version);
}

TEST(LaunchSnapshot, EmptyStoresGiveDefaults) {
    // Four components are given on purpose: the snapshot must hold 3.1.4, which shows that the
    // current version is cut to three like the stored ones.
    TestHost host(Core::Version{3, 1, 4, 1});

    const LaunchContext context = snapshotOf(host);

    // The expected value comes from the version library itself, using the separators and the
    // length of three that stored versions go through. The test therefore fixes that a missing key
    // is treated as empty text, and not what the library makes of empty text.
    const Core::Version emptyText =
        Core::Util::ShrinkVersion(Core::Util::VersionFromString("", ".-"), 3);
    EXPECT_EQ(context.productVersion, emptyText);
    EXPECT_EQ(context.applicationVersion, emptyText);
    EXPECT_EQ(context.currentVersion, (Core::Version{3, 1, 4}));
    EXPECT_EQ(context.currentVersion.size(), 3u);
    EXPECT_EQ(context.productDateTime, "");
    EXPECT_EQ(context.productInstallType, 0);
    EXPECT_FALSE(context.productLaunchKnown);
    EXPECT_EQ(context.productSettings, host.product);
    EXPECT_EQ(context.applicationSettings, host.application);
}

TEST(LaunchSnapshot, StoredValuesEnterUnchanged) {
    TestHost host;
    // Every value here could be "tidied" by mistake. The hyphenated version must become 1.2.3, the
    // trailing blank of the date must survive because dates are compared as text, and -7 must not
    // be clamped to a named launch type.
    StoreContents()
        .isRun("true")
        .version("1-2-3-4")
        .dateTime("2026-11-30 08:00 ")
        .productInstallType(-7)
        .applyTo(*host.productData);
    // The application store gets a date and an install type of its own, so that a snapshot reading
    // either from the wrong store would fail the last two expectations.
    StoreContents().isRun("true").version("junk").dateTime("app own").productInstallType(3).applyTo(
        *host.applicationData);

    const LaunchContext context = snapshotOf(host);

    EXPECT_EQ(context.productVersion, (Core::Version{1, 2, 3}));
    EXPECT_EQ(context.applicationVersion,
              Core::Util::ShrinkVersion(Core::Util::VersionFromString("junk", ".-"), 3));
    EXPECT_EQ(context.productDateTime, "2026-11-30 08:00 ");
    EXPECT_EQ(context.productInstallType, -7);
}

TEST(LaunchSnapshot, TakesTheLocalTimeOfTheClock) {
    ScopedTimeZone zone("UTC0");
    ScopedGlobalLocale locale(std::locale::classic());
    TestHost host(Core::Version{1}, 4102444800);  // 2100-01-01 00:00:00 UTC

    EXPECT_EQ(snapshotOf(host).currentDateTime,
              Testing::onPlatform("Fri Jan  1 00:00:00 2100", "01/01/00 00:00:00"));
}

TEST(LocalDateTime, FollowsTheProcessTimeZone) {
    ScopedGlobalLocale locale(std::locale::classic());
    // Zones are POSIX TZ strings, whose sign counts westwards. XST-5:30 is therefore ahead of UTC,
    // and instant 0 reads 05:30, while XST+10 is ten hours behind, and midnight of 2100-01-01
    // reads 14:00 on 2099-12-31. The instant -31536000 is 365 days before 1970; where the second
    // text applies, such an instant gives empty text.
    struct Case {
        const char* zone;
        std::int64_t seconds;
        const char* text;
    };
    const Case cases[] = {
        {"UTC0", 0, Testing::onPlatform("Thu Jan  1 00:00:00 1970", "01/01/70 00:00:00")},
        {"XST-5:30", 0, Testing::onPlatform("Thu Jan  1 05:30:00 1970", "01/01/70 05:30:00")},
        {"UTC0", -31536000, Testing::onPlatform("Wed Jan  1 00:00:00 1969", "")},
        {"UTC0", 4102444800, Testing::onPlatform("Fri Jan  1 00:00:00 2100", "01/01/00 00:00:00")},
        {"XST+10", 4102444800,
         Testing::onPlatform("Thu Dec 31 14:00:00 2099", "12/31/99 14:00:00")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        ScopedTimeZone zone(c.zone);
        EXPECT_EQ(formatLocalDateTime(c.seconds), c.text);
    }
}

TEST(LocalDateTime, UnconvertibleInstantGivesEmptyText) {
    ScopedTimeZone zone("UTC0");
    // The year of either extreme lies hundreds of billions of years away and does not fit the int
    // that struct tm keeps it in, so the conversion fails and must end in empty text, not in an
    // exception or a made-up date.
    EXPECT_EQ(formatLocalDateTime(std::numeric_limits<std::int64_t>::max()), "");
    EXPECT_EQ(formatLocalDateTime(std::numeric_limits<std::int64_t>::min()), "");
}

TEST(LocalDateTime, UsesTheGlobalLocaleOfTheMoment) {
    ScopedTimeZone zone("UTC0");
    {
        // The locale takes over the facet, so the new needs no delete here. The marked text shows
        // that the facet is asked for the %c format and receives the converted local time.
        ScopedGlobalLocale locale(std::locale(std::locale::classic(), new Testing::MarkingTimePut));
        EXPECT_EQ(formatLocalDateTime(4102444800), "<%c of 2100-01-01 00:00>");
    }
    // The same instant is formatted again under another global locale. A locale kept from the
    // first call, for example in a static stream, would still give the marked text.
    ScopedGlobalLocale locale(std::locale::classic());
    EXPECT_EQ(formatLocalDateTime(4102444800),
              Testing::onPlatform("Fri Jan  1 00:00:00 2100", "01/01/00 00:00:00"));
}

// The two passes part on the same input. Product version 1.0.0 differs from the current one while
// the application's own version and date match, so the application pass returns the stored install
// type 7 as it is, and the product pass answers Updated.
TEST(LaunchTypeRule, ApplicationPassTakesInstallTypeWhenProductVersionDiffers) {
    TestHost host;
    usualApplicationStore().installDateTime("t").applyTo(*host.applicationData);
    LaunchContext context = snapshotOf(host);
    context.productVersion = Core::Version{1, 0, 0};
    context.applicationVersion = context.currentVersion;
    context.productDateTime = "t";
    context.productInstallType = 7;
    // Taking the snapshot has already read the stores; clearing here leaves just the reads of the
    // rule itself.
    host.journal->clear();

    EXPECT_EQ(determineLaunchType(host.application, context, false), static_cast<LaunchType>(7));
    EXPECT_EQ(determineLaunchType(host.application, context, true), LaunchType::Updated);
    // One IsRun read per call and no InstallDateTime: a version difference settles the answer
    // before the dates are looked at.
    EXPECT_EQ(host.journal->calls(), (std::vector<std::string>{"application.getString(IsRun)",
                                                               "application.getString(IsRun)"}));
}

TEST(LaunchTypeRule, MarkedSnapshotDecidesTheApplicationWithoutReading) {
    TestHost host;
    LaunchContext context = snapshotOf(host);
    // With the mark set, the application pass turns the snapshot's install type straight into the
    // answer, here 2 into Reinstalled. The application store is empty, so a rule that consulted it
    // would show up in the journal.
    context.productLaunchKnown = true;
    context.productInstallType = 2;
    host.journal->clear();

    EXPECT_EQ(determineLaunchType(host.application, context, false), LaunchType::Reinstalled);
    EXPECT_TRUE(host.journal->calls().empty());
    // The mark means nothing to the product pass.
    EXPECT_EQ(determineLaunchType(host.product, context, true), LaunchType::JustInstalled);
}

TEST(LaunchTypeText, NamesAndUnknown) {
    // The named types are 1 to 4. The values 0 and 5 test both edges, and the negative ones would
    // break a table lookup that checks just the upper bound.
    const std::pair<std::int32_t, const char*> cases[] = {
        {0, "<UNKNOWN>"},   {1, "JustInstalled"},
        {2, "Reinstalled"}, {3, "Updated"},
        {4, "UsualLaunch"}, {5, "<UNKNOWN>"},
        {-1, "<UNKNOWN>"},  {std::numeric_limits<std::int32_t>::min(), "<UNKNOWN>"},
    };
    for (const auto& [value, text] : cases) {
        // The public text that hosts print and the module's own are one.
        EXPECT_STREQ(LaunchTypeText(static_cast<LaunchType>(value)), text) << value;
        EXPECT_EQ(launchTypeToString(static_cast<LaunchType>(value)), text) << value;
    }
}

}  // namespace
}  // namespace Kestrin::App
