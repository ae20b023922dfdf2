// Each field of StartResult into kestrin_start_result and back, with values
// that no two fields share, so that a field left out, swapped or cut shows.
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kestrin/LaunchStart.h>
#include <kestrin/launch_type_processor.h>

#include "StartResultFields.h"

namespace {

using Kestrin::App::InstallationRecordSource;
using Kestrin::App::LaunchType;
using Kestrin::App::StartResult;
using Kestrin::C::StartResultFields;
using Kestrin::C::StartResultOf;

// A result whose every field differs from its default and from the others.
StartResult distinctive() {
    StartResult started;
    started.productLaunchType = LaunchType::Updated;
    started.applicationLaunchType = LaunchType::Reinstalled;
    // A bool has only two values, so the two flags of each pair are set opposite: this one against
    // firstApplicationLaunch, and firstLaunchOfThisVersion against downgrade. Swapping either pair
    // then shows.
    started.firstProductLaunch = true;
    started.firstApplicationLaunch = false;
    started.previousProductVersion = "1.4.2";
    started.previousApplicationVersion = "1.4.1";
    // Has to be true for the round trip to compare equal, as a struct read back reports launch
    // facts.
    started.launchFacts = true;
    // Needs 41 bits: a copy through a 32-bit field would leave 0x456789AB. The negative count
    // below shows a lost sign in the same way.
    started.productLaunchCount = 0x123456789AB;
    started.applicationLaunchCount = -5;
    // The four times differ only in their last digit, so they are equally long and a swap shows in
    // the text alone.
    started.firstProductLaunchTime = "2026-01-01T00:00:00.000001Z";
    started.firstApplicationLaunchTime = "2026-01-01T00:00:00.000002Z";
    started.previousProductLaunchTime = "2026-01-01T00:00:00.000003Z";
    started.previousApplicationLaunchTime = "2026-01-01T00:00:00.000004Z";
    started.firstProductVersion = "0.9";
    started.firstApplicationVersion = "0.9.1";
    // Fills the history to its limit, "2.0" up to "2.31", so that the last slot is tested as well
    // as the first.
    for (int index = 0; index < KESTRIN_VERSION_HISTORY_SIZE; ++index) {
        started.productVersionHistory.push_back("2." + std::to_string(index));
    }
    started.firstLaunchOfThisVersion = false;
    started.downgrade = true;
    // Ends in a two-byte UTF-8 character, which has to come through byte for byte.
    started.installationRecord = "2026-12-01T09:30:00Z \xc3\xa9";
    started.installationRecordSource = InstallationRecordSource::Machine;
    return started;
}

// Compares field by field with EXPECT, so one run reports every field that differs. A field added
// to StartResult needs a line here and a distinct value in distinctive(), or its loss on the way
// goes unnoticed.
void expectSame(const StartResult& read, const StartResult& written) {
    EXPECT_EQ(read.productLaunchType, written.productLaunchType);
    EXPECT_EQ(read.applicationLaunchType, written.applicationLaunchType);
    EXPECT_EQ(read.firstProductLaunch, written.firstProductLaunch);
    EXPECT_EQ(read.firstApplicationLaunch, written.firstApplicationLaunch);
    EXPECT_EQ(read.previousProductVersion, written.previousProductVersion);
    EXPECT_EQ(read.previousApplicationVersion, written.previousApplicationVersion);
    EXPECT_EQ(read.launchFacts, written.launchFacts);
    EXPECT_EQ(read.productLaunchCount, written.productLaunchCount);
    EXPECT_EQ(read.applicationLaunchCount, written.applicationLaunchCount);
    EXPECT_EQ(read.firstProductLaunchTime, written.firstProductLaunchTime);
    EXPECT_EQ(read.firstApplicationLaunchTime, written.firstApplicationLaunchTime);
    EXPECT_EQ(read.previousProductLaunchTime, written.previousProductLaunchTime);
    EXPECT_EQ(read.previousApplicationLaunchTime, written.previousApplicationLaunchTime);
    EXPECT_EQ(read.firstProductVersion, written.firstProductVersion);
    EXPECT_EQ(read.firstApplicationVersion, written.firstApplicationVersion);
    EXPECT_EQ(read.productVersionHistory, written.productVersionHistory);
    EXPECT_EQ(read.firstLaunchOfThisVersion, written.firstLaunchOfThisVersion);
    EXPECT_EQ(read.downgrade, written.downgrade);
    EXPECT_EQ(read.installationRecord, written.installationRecord);
    EXPECT_EQ(read.installationRecordSource, written.installationRecordSource);
}

// A struct read back holds launch facts whatever its counts say, so that
// the C interface's line has them.
TEST(StartResultFields, ReadBackHoldsTheLaunchFacts) {
    // Zero and a negative count are the values that could be mistaken for a start without facts; 3
    // is the ordinary case beside them.
    for (const std::int64_t count : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{3}}) {
        SCOPED_TRACE(count);
        StartResult started = distinctive();
        started.productLaunchCount = count;
        const kestrin_start_result filled = StartResultFields(started);
        EXPECT_TRUE(StartResultOf(filled).launchFacts);
    }
}

// Checks the C struct against literals, because a round trip alone would miss two fields swapped
// the same way in both directions.
TEST(StartResultFields, EveryFieldReachesItsCField) {
    const StartResult started = distinctive();
    const kestrin_start_result filled = StartResultFields(started);
    EXPECT_EQ(filled.size, sizeof(kestrin_start_result));
    EXPECT_EQ(filled.product_launch_type, KESTRIN_UPDATED);
    EXPECT_EQ(filled.application_launch_type, KESTRIN_REINSTALLED);
    EXPECT_EQ(filled.first_product_launch, 1);
    EXPECT_EQ(filled.first_application_launch, 0);
    EXPECT_STREQ(filled.previous_product_version, "1.4.2");
    EXPECT_STREQ(filled.previous_application_version, "1.4.1");
    EXPECT_EQ(filled.product_launch_count, 0x123456789AB);
    EXPECT_EQ(filled.application_launch_count, -5);
    EXPECT_STREQ(filled.first_product_launch_time, "2026-01-01T00:00:00.000001Z");
    EXPECT_STREQ(filled.first_application_launch_time, "2026-01-01T00:00:00.000002Z");
    EXPECT_STREQ(filled.previous_product_launch_time, "2026-01-01T00:00:00.000003Z");
    EXPECT_STREQ(filled.previous_application_launch_time, "2026-01-01T00:00:00.000004Z");
    EXPECT_STREQ(filled.first_product_version, "0.9");
    EXPECT_STREQ(filled.first_application_version, "0.9.1");
    // Stops the test if the count is wrong, since the entries read next mean something only in a
    // full history.
    ASSERT_EQ(filled.product_version_history_count, std::uint32_t{KESTRIN_VERSION_HISTORY_SIZE});
    EXPECT_STREQ(filled.product_version_history[0], "2.0");
    // The literal ties the test to a history of 32 entries: the last index is 31, hence "2.31".
    // Changing the constant means changing this text.
    EXPECT_STREQ(filled.product_version_history[KESTRIN_VERSION_HISTORY_SIZE - 1], "2.31");
    EXPECT_EQ(filled.first_launch_of_this_version, 0);
    EXPECT_EQ(filled.downgrade, 1);
    EXPECT_STREQ(filled.installation_record, "2026-12-01T09:30:00Z \xc3\xa9");
    EXPECT_EQ(filled.installation_record_source, KESTRIN_RECORD_MACHINE);
}

TEST(StartResultFields, AWholeStructReadsBackAsItWasWritten) {
    const StartResult started = distinctive();
    expectSame(StartResultOf(StartResultFields(started)), started);
    StartResult fewer = started;
    // Leaves "2.0", "2.1" and "2.2". The count has to travel with the entries, or the unused slots
    // would come back as empty versions.
    fewer.productVersionHistory.resize(3);
    expectSame(StartResultOf(StartResultFields(fewer)), fewer);
}

// Pairs a source with the number that stands for it in the C struct.
struct SourceCase {
    InstallationRecordSource source;
    std::int32_t value;
};

class RecordSource : public ::testing::TestWithParam<SourceCase> {};

// Everything but the source keeps its default. The number is compared with the header's constant
// before it is read back, so a mapping that is consistent but wrong still fails.
TEST_P(RecordSource, IsTheHeadersConstantBothWays) {
    StartResult started;
    started.installationRecordSource = GetParam().source;
    const kestrin_start_result filled = StartResultFields(started);
    EXPECT_EQ(filled.installation_record_source, GetParam().value);
    EXPECT_EQ(StartResultOf(filled).installationRecordSource, GetParam().source);
}

// A source added to the enum is tested only once it has a row here.
INSTANTIATE_TEST_SUITE_P(
    EverySource, RecordSource,
    ::testing::Values(SourceCase{InstallationRecordSource::None, KESTRIN_RECORD_NONE},
                      SourceCase{InstallationRecordSource::User, KESTRIN_RECORD_USER},
                      SourceCase{InstallationRecordSource::Machine, KESTRIN_RECORD_MACHINE},
                      SourceCase{InstallationRecordSource::File, KESTRIN_RECORD_FILE}));

// Texts longer than their fields are cut before the character that would
// not fit whole, never inside it.
TEST(StartResultFields, LongTextsAreCutAtACharacterBoundary) {
    StartResult started;
    // 254 bytes and a two-byte character: the field holds 255 and its NUL.
    started.installationRecord = std::string(254, 'r') + "\xc3\xa9" + "tail";
    // 30 bytes and a three-byte character make 33. Only the 30 are expected back, so no part of
    // the character may remain, even where a byte or two of it would have fitted.
    started.firstProductLaunchTime = std::string(30, 't') + "\xe2\x82\xac";
    // One-byte characters can be cut anywhere, so the text fills the field up to its NUL: of SIZE
    // + 8 characters, SIZE - 1 stay and 9 go.
    started.productVersionHistory = {std::string(KESTRIN_VERSION_TEXT_SIZE + 8, '7')};
    const kestrin_start_result filled = StartResultFields(started);
    // The conversion to std::string stops at the first NUL, so the comparison also depends on the
    // text being terminated. A split character would show as a 255th byte, \xc3.
    EXPECT_EQ(std::string(filled.installation_record), std::string(254, 'r'));
    EXPECT_EQ(std::string(filled.first_product_launch_time), std::string(30, 't'));
    EXPECT_EQ(std::string(filled.product_version_history[0]),
              std::string(KESTRIN_VERSION_TEXT_SIZE - 1, '7'));
}

// Unlike a long text, a history with one entry too many is not cut but refused, with the exception
// for a broken rule inside the program.
TEST(StartResultFields, AHistoryLongerThanTheStructIsNoStartsAnswer) {
    StartResult started;
    started.productVersionHistory.assign(KESTRIN_VERSION_HISTORY_SIZE + 1, "1.0");
    EXPECT_THROW(StartResultFields(started), std::logic_error);
}

TEST(StartResultFields, AHostsCountOrSourceOutOfRangeIsRefused) {
    // Starts from a struct the conversion itself filled, so the field changed next is the only
    // reason to refuse it.
    kestrin_start_result filled = StartResultFields(StartResult{});
    // One more than the array holds: trusting this count would read past its end.
    filled.product_version_history_count = KESTRIN_VERSION_HISTORY_SIZE + 1;
    EXPECT_THROW(StartResultOf(filled), std::invalid_argument);
    // Makes the count valid again, so that the second refusal can come only from the source.
    filled.product_version_history_count = 0;
    filled.installation_record_source = -1;
    EXPECT_THROW(StartResultOf(filled), std::invalid_argument);
}

}  // namespace
