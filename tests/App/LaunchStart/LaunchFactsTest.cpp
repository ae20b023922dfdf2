// The launch facts of a start, over lives of a product in one SQLite store:
// each start of each life is checked in every field of its result, so that
// a fact that drifts in any one of them (a count, a time from the wrong
// start, the history's bound, a record's source) shows where it went wrong.
#include <cstdio>
#include <filesystem>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <kestrin/LaunchStart.h>
#include <kestrin/services/MachineLayeredSettings.h>
#include <kestrin/services/SqliteProductSettings.h>
#include <kestrin/services/SystemClock.h>
#include <kestrin/services/VersionCustomizationManager.h>
#include <kestrin/services/VersionText.h>

#include "App/LaunchStart/InstallationRecord.h"
#include "App/LaunchStart/UtcTimestamp.h"
#include "support/FileBytes.h"
#include "support/TempFolder.h"

namespace Kestrin::App {
namespace {

using testing::ElementsAreArray;
using Testing::TempFolder;

// A time that no start of the life gave: the field is empty.
constexpr int kNoTime = -1;

// The two texts differ only so that recording the second over the first changes the installation's
// record, which the table expects to make the next start a reinstallation. Their dates are
// compared with nothing: the tests look only for the same text coming back in installationRecord.
const char* const kInstalled = "2026-03-01T10:00:00.000000Z";
const char* const kReinstalled = "2026-04-01T10:00:00.000000Z";

// Which record a start's decision should have used.
enum class Record { None, Installed, Reinstalled, File };

// Everything that one start must answer; times name the step whose start
// gave them.
struct Expected {
    // A start's row sets this and the application's type through types(). The two are separate
    // because they can differ in one start: B's first start after three of A is a usual launch of
    // the product and an installation of B.
    LaunchType product = LaunchType::UsualLaunch;
    LaunchType application = LaunchType::UsualLaunch;
    // This and the next flag are never set by a row itself: types() derives them from the two
    // launch types, so they also hold for an update and not only for the very first start.
    bool firstProduct = false;
    bool firstApplication = false;
    // Empty when there was no earlier start to name, as for the product in a life's first start,
    // or for B when only A has started before.
    std::string previousProductVersion;
    std::string previousApplicationVersion;
    // The start counts itself, so a correct row for a one-call start is never 0. A row that
    // forgets counts() therefore fails rather than passing on the default.
    std::int64_t productCount = 0;
    std::int64_t applicationCount = 0;
    // The four times are indexes into the life's steps, and steps that are not starts count too.
    // With install() at 0, the first start of a life is step 1; in the portable life, which begins
    // with a start, it is step 0.
    int firstProductTime = kNoTime;
    int firstApplicationTime = kNoTime;
    int previousProductTime = kNoTime;
    int previousApplicationTime = kNoTime;
    std::string firstProductVersion;
    std::string firstApplicationVersion;
    // The versions in the order in which they were first started, not sorted: 2.0.0 followed by
    // 1.9.9 stays in that order. Going back to a version already in it neither moves it nor adds
    // it again.
    std::vector<std::string> history;
    // Not the same as firstProduct. Starting 1.4.2 again after 1.5.0 is an update, so firstProduct
    // is true, but 1.4.2 is already in the history, so this is false.
    bool firstOfVersion = false;
    // Measured against the start just before, not against the highest version seen: 2.0.0 after
    // 1.9.9 is no downgrade, although 2.0.0 had run earlier.
    bool downgrade = false;
    // None stays the expectation of rows that never call record(), as in the life whose store has
    // neither an installer's record nor an installation file.
    Record record = Record::None;
};

// One row of a life. The application, the version and the expected answer have a meaning only for
// Start and ModuleAlone; the other kinds change the installation between starts, and the test
// leaves the rest of their row unread.
struct Step {
    enum class Kind { Install, Reinstall, FreshCopy, Start, ModuleAlone } kind;
    std::string application;
    // For the two kinds that start, this must be a text that ParseVersionText accepts, because the
    // test dereferences the parsed result directly.
    std::string version;
    Expected expected;
};

// One step of a life, built field by field so that a table row reads as
// the answer it expects.
class StepBuilder {
public:
    // The expectation begins at the defaults of Expected, so a row spells out only what differs
    // from them, and a field left out is still checked at its default in a one-call start.
    explicit StepBuilder(Step::Kind kind, std::string application = {}, std::string version = {})
        : step_{kind, std::move(application), std::move(version), {}} {}

    StepBuilder& types(LaunchType product, LaunchType application) {
        step_.expected.product = product;
        step_.expected.application = application;
        // An installation and an update both count as first launches; a reinstallation and a usual
        // launch do not. So types(kUsual, kInstall) gives false for the product and true for the
        // application.
        step_.expected.firstProduct =
            product == LaunchType::JustInstalled || product == LaunchType::Updated;
        step_.expected.firstApplication =
            application == LaunchType::JustInstalled || application == LaunchType::Updated;
        return *this;
    }
    StepBuilder& previous(std::string product, std::string application) {
        step_.expected.previousProductVersion = std::move(product);
        step_.expected.previousApplicationVersion = std::move(application);
        return *this;
    }
    StepBuilder& counts(std::int64_t product, std::int64_t application) {
        step_.expected.productCount = product;
        step_.expected.applicationCount = application;
        return *this;
    }
    StepBuilder& firstTimes(int product, int application) {
        step_.expected.firstProductTime = product;
        step_.expected.firstApplicationTime = application;
        return *this;
    }
    StepBuilder& previousTimes(int product, int application) {
        step_.expected.previousProductTime = product;
        step_.expected.previousApplicationTime = application;
        return *this;
    }
    StepBuilder& firstVersions(std::string product, std::string application) {
        step_.expected.firstProductVersion = std::move(product);
        step_.expected.firstApplicationVersion = std::move(application);
        return *this;
    }
    // The list and the flag are set together because they depend on each other: when the flag is
    // true, the started version was added by this very start and is the last entry of the list.
    StepBuilder& history(std::vector<std::string> versions, bool firstOfVersion) {
        step_.expected.history = std::move(versions);
        step_.expected.firstOfVersion = firstOfVersion;
        return *this;
    }
    StepBuilder& downgrade() {
        step_.expected.downgrade = true;
        return *this;
    }
    StepBuilder& record(Record record) {
        step_.expected.record = record;
        return *this;
    }
    // Left implicit on purpose of use: it lets a chain of calls stand directly as an element of a
    // std::vector<Step> list. The step is copied out before the temporary builder at the head of
    // the chain ends with its full expression.
    operator Step() const { return step_; }

private:
    Step step_;
};

// The three steps that are not starts carry no expectation of their own. What they changed shows
// in the next start's launch types and record.
StepBuilder install() { return StepBuilder(Step::Kind::Install); }
StepBuilder reinstall() { return StepBuilder(Step::Kind::Reinstall); }
StepBuilder freshCopy() { return StepBuilder(Step::Kind::FreshCopy); }
StepBuilder start(const std::string& application, const std::string& version) {
    return StepBuilder(Step::Kind::Start, application, version);
}
// A start that the module alone decides over the store, as a host that drives
// LaunchTypeProcessor over the durable settings makes it: only its launch
// types are checked.
StepBuilder moduleAlone(const std::string& application, const std::string& version) {
    return StepBuilder(Step::Kind::ModuleAlone, application, version);
}

// The module's decision in one transaction of `settings`, with no launch
// facts; its launch types.
std::pair<LaunchType, LaunchType> decideByModuleAlone(IProductSettings& settings,
                                                      const std::string& application,
                                                      const Core::Version& version) {
    // The two stores come from one transaction, so the product's and the application's part of the
    // decision are made over the same state and committed together.
    const auto transaction = settings.beginTransaction();
    const LaunchTypeProcessor launch(transaction->productStore(),
                                     transaction->applicationStore(application),
                                     std::make_shared<VersionCustomizationManager>(version),
                                     std::make_shared<Time::SystemClock>());
    // Both types are read while the transaction is still open, so whatever the processor has
    // written by then belongs to what the commit below keeps. The braces fix the order as well:
    // the product's type is asked for before the application's.
    const std::pair<LaunchType, LaunchType> types{launch.getProductLaunchType(),
                                                  launch.getApplicationLaunchType()};
    transaction->commit();
    return types;
}

constexpr LaunchType kInstall = LaunchType::JustInstalled;
constexpr LaunchType kReinstall = LaunchType::Reinstalled;
constexpr LaunchType kUpdate = LaunchType::Updated;
constexpr LaunchType kUsual = LaunchType::UsualLaunch;

// A product's whole history in one store. The steps run in order on that store, so a row's
// expectation depends on the rows above it, and inserting a step shifts the step numbers that
// later rows name as times.
struct Life {
    const char* name;
    std::vector<Step> steps;
    // The start is given a file of the installation.
    bool portable = false;
};

// GoogleTest finds this by argument-dependent lookup when it prints the parameter. Without it, a
// type that it cannot print would appear as raw bytes in the test list and in failures.
void PrintTo(const Life& life, std::ostream* out) { *out << life.name; }

std::vector<Life> lives() {
    std::vector<Life> all;
    // B's row separates the product's facts from the application's. The product has its fourth
    // start, first seen at step 1 and last at step 3, while B has its first, at step 4, with no
    // previous time or version.
    all.push_back({"InstallThreeStartsOfAThenB",
                   {install(),
                    start("A", "1.4.2")
                        .types(kInstall, kInstall)
                        .counts(1, 1)
                        .firstTimes(1, 1)
                        .firstVersions("1.4.2", "1.4.2")
                        .history({"1.4.2"}, true)
                        .record(Record::Installed),
                    start("A", "1.4.2")
                        .types(kUsual, kUsual)
                        .previous("1.4.2", "1.4.2")
                        .counts(2, 2)
                        .firstTimes(1, 1)
                        .previousTimes(1, 1)
                        .firstVersions("1.4.2", "1.4.2")
                        .history({"1.4.2"}, false)
                        .record(Record::Installed),
                    start("A", "1.4.2")
                        .types(kUsual, kUsual)
                        .previous("1.4.2", "1.4.2")
                        .counts(3, 3)
                        .firstTimes(1, 1)
                        .previousTimes(2, 2)
                        .firstVersions("1.4.2", "1.4.2")
                        .history({"1.4.2"}, false)
                        .record(Record::Installed),
                    start("B", "1.4.2")
                        .types(kUsual, kInstall)
                        .previous("1.4.2", "")
                        .counts(4, 1)
                        .firstTimes(1, 4)
                        .previousTimes(3, kNoTime)
                        .firstVersions("1.4.2", "1.4.2")
                        .history({"1.4.2"}, false)
                        .record(Record::Installed)}});

    // The return to 1.4.2 at step 4 is an update by type, with the downgrade flag beside it. The
    // start after it is usual and no downgrade, because the version before it is then also 1.4.2.
    // The first version stays 1.4.2 throughout, whatever was started between.
    all.push_back({"UpdateThenDowngrade",
                   {install(),
                    start("A", "1.4.2")
                        .types(kInstall, kInstall)
                        .counts(1, 1)
                        .firstTimes(1, 1)
                        .firstVersions("1.4.2", "1.4.2")
                        .history({"1.4.2"}, true)
                        .record(Record::Installed),
                    start("A", "1.5.0")
                        .types(kUpdate, kUpdate)
                        .previous("1.4.2", "1.4.2")
                        .counts(2, 2)
                        .firstTimes(1, 1)
                        .previousTimes(1, 1)
                        .firstVersions("1.4.2", "1.4.2")
                        .history({"1.4.2", "1.5.0"}, true)
                        .record(Record::Installed),
                    start("A", "1.5.0")
                        .types(kUsual, kUsual)
                        .previous("1.5.0", "1.5.0")
                        .counts(3, 3)
                        .firstTimes(1, 1)
                        .previousTimes(2, 2)
                        .firstVersions("1.4.2", "1.4.2")
                        .history({"1.4.2", "1.5.0"}, false)
                        .record(Record::Installed),
                    start("A", "1.4.2")
                        .types(kUpdate, kUpdate)
                        .previous("1.5.0", "1.5.0")
                        .counts(4, 4)
                        .firstTimes(1, 1)
                        .previousTimes(3, 3)
                        .firstVersions("1.4.2", "1.4.2")
                        .history({"1.4.2", "1.5.0"}, false)
                        .downgrade()
                        .record(Record::Installed),
                    start("A", "1.4.2")
                        .types(kUsual, kUsual)
                        .previous("1.4.2", "1.4.2")
                        .counts(5, 5)
                        .firstTimes(1, 1)
                        .previousTimes(4, 4)
                        .firstVersions("1.4.2", "1.4.2")
                        .history({"1.4.2", "1.5.0"}, false)
                        .record(Record::Installed)}});

    // Here the downgrade leads to a version never started before, so 1.9.9 is added to the history
    // and is first of its version. The way back to 2.0.0 is an update that is neither a downgrade
    // nor a new version.
    all.push_back({"UpdateBackToTheNewerVersion",
                   {install(),
                    start("A", "2.0.0")
                        .types(kInstall, kInstall)
                        .counts(1, 1)
                        .firstTimes(1, 1)
                        .firstVersions("2.0.0", "2.0.0")
                        .history({"2.0.0"}, true)
                        .record(Record::Installed),
                    start("A", "1.9.9")
                        .types(kUpdate, kUpdate)
                        .previous("2.0.0", "2.0.0")
                        .counts(2, 2)
                        .firstTimes(1, 1)
                        .previousTimes(1, 1)
                        .firstVersions("2.0.0", "2.0.0")
                        .history({"2.0.0", "1.9.9"}, true)
                        .downgrade()
                        .record(Record::Installed),
                    start("A", "2.0.0")
                        .types(kUpdate, kUpdate)
                        .previous("1.9.9", "1.9.9")
                        .counts(3, 3)
                        .firstTimes(1, 1)
                        .previousTimes(2, 2)
                        .firstVersions("2.0.0", "2.0.0")
                        .history({"2.0.0", "1.9.9"}, false)
                        .record(Record::Installed)}});

    // The version never changes, so only the changed record can explain the middle start's type.
    // The start after it is usual again: a new record makes one reinstallation, not one at each
    // later start. The reinstall step is number 2, which is why the last row names step 3 as the
    // previous time.
    all.push_back({"Reinstall",
                   {install(),
                    start("A", "1.4.2")
                        .types(kInstall, kInstall)
                        .counts(1, 1)
                        .firstTimes(1, 1)
                        .firstVersions("1.4.2", "1.4.2")
                        .history({"1.4.2"}, true)
                        .record(Record::Installed),
                    reinstall(),
                    start("A", "1.4.2")
                        .types(kReinstall, kReinstall)
                        .previous("1.4.2", "1.4.2")
                        .counts(2, 2)
                        .firstTimes(1, 1)
                        .previousTimes(1, 1)
                        .firstVersions("1.4.2", "1.4.2")
                        .history({"1.4.2"}, false)
                        .record(Record::Reinstalled),
                    start("A", "1.4.2")
                        .types(kUsual, kUsual)
                        .previous("1.4.2", "1.4.2")
                        .counts(3, 3)
                        .firstTimes(1, 1)
                        .previousTimes(3, 3)
                        .firstVersions("1.4.2", "1.4.2")
                        .history({"1.4.2"}, false)
                        .record(Record::Reinstalled)}});

    // The history keeps the first version and the 31 newest.
    Life forty{"FortyVersions", {install()}};
    std::vector<std::string> history;
    // The expected history is kept here by the same bound as the rows state, independently of the
    // library, and copied into each row as it stands after that start.
    for (int minor = 0; minor < 40; ++minor) {
        const std::string version = "1." + std::to_string(minor) + ".0";
        history.push_back(version);
        // Position 0 is spared, so the oldest entry after the first goes. The first removal comes
        // at 1.32.0, when the list reaches 33 and loses 1.1.0; after 1.39.0 it holds 1.0.0 and
        // then 1.9.0 to 1.39.0, which is 32 entries.
        if (history.size() > 32) history.erase(history.begin() + 1);
        const std::string previous = minor == 0 ? "" : "1." + std::to_string(minor - 1) + ".0";
        // The install step has index 0, so the start of 1.MINOR.0 is step MINOR + 1. As there are
        // no other steps between, the same number is also its launch count: 1.5.0 is step 6 and
        // the sixth start.
        const int step = minor + 1;
        forty.steps.push_back(
            start("A", version)
                .types(minor == 0 ? kInstall : kUpdate, minor == 0 ? kInstall : kUpdate)
                .previous(previous, previous)
                .counts(step, step)
                .firstTimes(1, 1)
                .previousTimes(minor == 0 ? kNoTime : step - 1, minor == 0 ? kNoTime : step - 1)
                .firstVersions("1.0.0", "1.0.0")
                .history(history, true)
                .record(Record::Installed));
    }
    all.push_back(forty);

    // The life begins with no installer's record, so the file given to the start stands in for it.
    // Replacing the file makes a reinstallation at step 3, and the installer's record that appears
    // at step 4 makes another at step 5, because the record in use is then a different one,
    // although the file is unchanged.
    all.push_back({"PortableCopyReplacedByAFreshOne",
                   {start("A", "3.1.0")
                        .types(kInstall, kInstall)
                        .counts(1, 1)
                        .firstTimes(0, 0)
                        .firstVersions("3.1.0", "3.1.0")
                        .history({"3.1.0"}, true)
                        .record(Record::File),
                    start("A", "3.1.0")
                        .types(kUsual, kUsual)
                        .previous("3.1.0", "3.1.0")
                        .counts(2, 2)
                        .firstTimes(0, 0)
                        .previousTimes(0, 0)
                        .firstVersions("3.1.0", "3.1.0")
                        .history({"3.1.0"}, false)
                        .record(Record::File),
                    freshCopy(),
                    start("A", "3.1.0")
                        .types(kReinstall, kReinstall)
                        .previous("3.1.0", "3.1.0")
                        .counts(3, 3)
                        .firstTimes(0, 0)
                        .previousTimes(1, 1)
                        .firstVersions("3.1.0", "3.1.0")
                        .history({"3.1.0"}, false)
                        .record(Record::File),
                    // An installer's record, once there, is the record.
                    install(),
                    start("A", "3.1.0")
                        .types(kReinstall, kReinstall)
                        .previous("3.1.0", "3.1.0")
                        .counts(4, 4)
                        .firstTimes(0, 0)
                        .previousTimes(3, 3)
                        .firstVersions("3.1.0", "3.1.0")
                        .history({"3.1.0"}, false)
                        .record(Record::Installed)},
                   true});

    // Starts that the module alone recorded, then one-call starts: counts
    // start at the first start that keeps them, the first versions are the
    // oldest known, the unknown times stay empty.
    all.push_back({"StoreOfTheModuleAlone",
                   {moduleAlone("A", "1.4.2").types(kInstall, kInstall),
                    moduleAlone("A", "1.4.2").types(kUsual, kUsual),
                    start("A", "1.4.2")
                        .types(kUsual, kUsual)
                        .previous("1.4.2", "1.4.2")
                        .counts(1, 1)
                        .firstVersions("1.4.2", "1.4.2")
                        .history({"1.4.2"}, false),
                    start("A", "1.5.0")
                        .types(kUpdate, kUpdate)
                        .previous("1.4.2", "1.4.2")
                        .counts(2, 2)
                        .previousTimes(2, 2)
                        .firstVersions("1.4.2", "1.4.2")
                        .history({"1.4.2", "1.5.0"}, true),
                    // An application new to the old store has facts from its
                    // first start on.
                    start("B", "1.5.0")
                        .types(kUsual, kUpdate)
                        .previous("1.5.0", "")
                        .counts(3, 1)
                        .firstTimes(kNoTime, 4)
                        .previousTimes(3, kNoTime)
                        .firstVersions("1.4.2", "1.5.0")
                        .history({"1.4.2", "1.5.0"}, false)}});
    // ValuesIn calls this once while the suite is being set up, so the lives must not depend on a
    // store or a folder; those belong to the fixture.
    return all;
}

class LaunchFactsLife : public testing::TestWithParam<Life> {
protected:
    // Replaces the installation's file with a fresh copy of it, as a user
    // who unpacks the portable archive again does.
    void replaceWithFreshCopy() {
        // The copy is written while the original still exists, so the two are distinct files with
        // the same bytes. The rename then puts the new one under the old path. Writing the
        // original again in place would keep the same file and so would not stand for a fresh
        // copy.
        const std::string copy = folder_ / "copy";
        Testing::writeFile(copy, Testing::readFile(file_));
        std::filesystem::rename(copy, file_);
    }

    TempFolder folder_;
    // Initialised from folder_, which must therefore stay declared before it.
    std::string file_ = folder_ / "portable-app";
};

TEST_P(LaunchFactsLife, AnswersEveryFactOfEveryStart) {
    const Life& life = GetParam();
    // Made for each life, but handed to the start only when the life is portable.
    Testing::writeFile(file_, "the application");
    const auto settings = SqliteProductSettings::open(folder_ / "settings.db");
    // Each step's start happened between these two instants.
    std::vector<std::string> before(life.steps.size()), after(life.steps.size());
    // Times are compared as text, which needs timestamps whose text order is their time order. The
    // bounds are inclusive, since a start may fall on the same instant as a bound. kNoTime has to
    // be sorted out first, as it would otherwise index the vectors with -1. A row that wrongly
    // names a step which is no one-call start fails on a recorded time, because that step's two
    // bounds are empty.
    const auto expectTime = [&](const std::string& actual, int step, const char* field) {
        if (step == kNoTime) {
            EXPECT_EQ(actual, "") << field;
        } else {
            EXPECT_GE(actual, before[step]) << field << " is not step " << step << "'s";
            EXPECT_LE(actual, after[step]) << field << " is not step " << step << "'s";
        }
    };
    for (std::size_t index = 0; index < life.steps.size(); ++index) {
        const Step& step = life.steps[index];
        SCOPED_TRACE("step " + std::to_string(index));
        if (step.kind == Step::Kind::Install) {
            recordInstallation(*settings, kInstalled);
            continue;
        }
        if (step.kind == Step::Kind::Reinstall) {
            recordInstallation(*settings, kReinstalled);
            continue;
        }
        if (step.kind == Step::Kind::FreshCopy) {
            replaceWithFreshCopy();
            continue;
        }
        if (step.kind == Step::Kind::ModuleAlone) {
            // No bounds are stored for this step and no facts are compared; it leaves its mark in
            // the store, and the one-call starts after it have to cope with that.
            const auto types =
                decideByModuleAlone(*settings, step.application, *ParseVersionText(step.version));
            EXPECT_EQ(types.first, step.expected.product);
            EXPECT_EQ(types.second, step.expected.application);
            continue;
        }
        StartOptions options;
        // Otherwise the option stays at its default, and the store's own record, if there is one,
        // is what the start has to go by.
        if (life.portable) options.installationFile = file_;
        // The two readings must enclose the start closely: a time taken from a neighbouring step
        // then falls outside them and the failure names the step that was meant.
        before[index] = UtcTimestamp();
        const StartResult result = startApplication(*settings, step.application,
                                                    *ParseVersionText(step.version), {}, options);
        after[index] = UtcTimestamp();

        const Expected& expected = step.expected;
        EXPECT_EQ(result.productLaunchType, expected.product);
        EXPECT_EQ(result.applicationLaunchType, expected.application);
        EXPECT_EQ(result.firstProductLaunch, expected.firstProduct);
        EXPECT_EQ(result.firstApplicationLaunch, expected.firstApplication);
        EXPECT_EQ(result.previousProductVersion, expected.previousProductVersion);
        EXPECT_EQ(result.previousApplicationVersion, expected.previousApplicationVersion);
        EXPECT_EQ(result.productLaunchCount, expected.productCount);
        EXPECT_EQ(result.applicationLaunchCount, expected.applicationCount);
        expectTime(result.firstProductLaunchTime, expected.firstProductTime, "first product");
        expectTime(result.firstApplicationLaunchTime, expected.firstApplicationTime,
                   "first application");
        expectTime(result.previousProductLaunchTime, expected.previousProductTime,
                   "previous product");
        expectTime(result.previousApplicationLaunchTime, expected.previousApplicationTime,
                   "previous application");
        EXPECT_EQ(result.firstProductVersion, expected.firstProductVersion);
        EXPECT_EQ(result.firstApplicationVersion, expected.firstApplicationVersion);
        EXPECT_THAT(result.productVersionHistory, ElementsAreArray(expected.history));
        EXPECT_EQ(result.firstLaunchOfThisVersion, expected.firstOfVersion);
        EXPECT_EQ(result.downgrade, expected.downgrade);
        // The record's text and its source are checked together, so that a right text reported
        // under a wrong source fails too.
        switch (expected.record) {
            case Record::None:
                EXPECT_EQ(result.installationRecord, "");
                EXPECT_EQ(result.installationRecordSource, InstallationRecordSource::None);
                break;
            case Record::Installed:
            case Record::Reinstalled:
                EXPECT_EQ(result.installationRecord,
                          expected.record == Record::Installed ? kInstalled : kReinstalled);
                EXPECT_EQ(result.installationRecordSource, InstallationRecordSource::User);
                break;
            case Record::File:
                // The identity is computed now, from the file as this step finds it. After a fresh
                // copy it is the new file's, so a start that still answered with the earlier
                // identity would fail here.
                EXPECT_EQ(result.installationRecord, InstallationFileIdentity(file_));
                EXPECT_EQ(result.installationRecordSource, InstallationRecordSource::File);
                break;
        }
    }
}

// GoogleTest takes letters, digits and underscores in these names and needs them to be unique, so
// a new life's name must keep to that.
INSTANTIATE_TEST_SUITE_P(Lives, LaunchFactsLife, testing::ValuesIn(lives()),
                         [](const testing::TestParamInfo<Life>& info) { return info.param.name; });

// The machine's record is reported as the machine's, over the user's own.
TEST(LaunchFactsRecord, MachineRecordIsNamedAsSuch) {
    TempFolder folder;
    const auto user = SqliteProductSettings::open(folder / "settings.db");
    recordInstallation(*user, kInstalled);
    // Both layers below stand over the same user store, which holds kInstalled. With a machine's
    // record the answer is kReinstalled; with an empty optional it falls back to the user's text,
    // and the source changes with it.
    MachineLayeredSettings layered(user, [] { return std::optional<std::string>(kReinstalled); });
    const StartResult result = startApplication(layered, "A", Core::Version{1, 0, 0});
    EXPECT_EQ(result.installationRecord, kReinstalled);
    EXPECT_EQ(result.installationRecordSource, InstallationRecordSource::Machine);

    MachineLayeredSettings withoutRecord(user, [] { return std::optional<std::string>(); });
    const StartResult userOnly = startApplication(withoutRecord, "A", Core::Version{1, 0, 0});
    EXPECT_EQ(userOnly.installationRecord, kInstalled);
    EXPECT_EQ(userOnly.installationRecordSource, InstallationRecordSource::User);
}

TEST(LaunchFactsRecord, MissingInstallationFileFailsTheStartAndRecordsNothing) {
    TempFolder folder;
    const auto settings = SqliteProductSettings::open(folder / "settings.db");
    StartOptions options;
    options.installationFile = folder / "no such file";
    EXPECT_THROW(startApplication(*settings, "A", Core::Version{1, 0, 0}, {}, options),
                 std::invalid_argument);
    // The exception alone would not show that the start left no trace; the list of applications
    // would hold A if its part had been kept.
    EXPECT_TRUE(settings->applications().empty());
}

// Stored facts that no start writes, left by another writer or a damaged
// store: each is read as a start would have kept it, and the start goes on
// with its facts in its result and its line.
struct StoredCase {
    const char* name;
    std::string history;        // the product's stored "VersionHistory"
    std::int64_t productCount;  // the product's stored "LaunchCount"
    std::string version;        // of the start
    std::vector<std::string> expectedHistory;
    bool firstOfVersion;
    std::int64_t expectedCount;
};

void PrintTo(const StoredCase& stored, std::ostream* out) { *out << stored.name; }

// The versions 1.FROM.0 to 1.TO.0, both included.
std::vector<std::string> minors(int from, int to) {
    // Both ends count, so minors(11, 40) has 30 entries and minors(10, 40) has 31. The result is
    // empty when `from` is above `to`.
    std::vector<std::string> versions;
    for (int minor = from; minor <= to; ++minor) {
        versions.push_back("1." + std::to_string(minor) + ".0");
    }
    return versions;
}

std::vector<std::string> joined(std::vector<std::string> first,
                                const std::vector<std::string>& then) {
    // The first list is taken by value, so it can be extended here without touching the caller's,
    // and calls can be nested to join three lists.
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

std::string historyText(const std::vector<std::string>& versions) {
    std::string text = "[";
    // A size above 1 means that something follows the opening bracket, so a comma is needed. 1.0.0
    // and 1.1.0 give ["1.0.0","1.1.0"], and no versions give []. Nothing is escaped, which is
    // enough for digits and dots.
    for (const auto& version : versions) text += (text.size() > 1 ? ",\"" : "\"") + version + "\"";
    return text + "]";
}

class LaunchFactsStored : public testing::TestWithParam<StoredCase> {};

TEST_P(LaunchFactsStored, AreReadAsAStartKeepsThem) {
    const StoredCase& stored = GetParam();
    TempFolder folder;
    const auto settings = SqliteProductSettings::open(folder / "settings.db");
    // An ordinary start comes first, so the store is otherwise whole and only the two overwritten
    // values are unusual. It is also the reason why the application's count is 2 later on.
    startApplication(*settings, "A", Core::Version{1, 0, 0});
    {
        // The block ends the transaction object before the next start opens one of its own on the
        // same settings.
        const auto transaction = settings->beginTransaction();
        const auto product = transaction->productStore();
        product->setString("VersionHistory", stored.history);
        product->setInt64("LaunchCount", stored.productCount);
        transaction->commit();
    }

    const StartResult result = startApplication(*settings, "A", *ParseVersionText(stored.version));
    EXPECT_THAT(result.productVersionHistory, ElementsAreArray(stored.expectedHistory));
    EXPECT_EQ(result.firstLaunchOfThisVersion, stored.firstOfVersion);
    EXPECT_EQ(result.productLaunchCount, stored.expectedCount);
    // The application's own count was not overwritten, so a damaged product count must not spill
    // over into it.
    EXPECT_EQ(result.applicationLaunchCount, 2);
    EXPECT_TRUE(result.launchFacts);
    const std::string line = StartResultJson(result);
    // The commas on both sides make the whole number match: without the last one, an expected 1
    // would also be found in 16.
    EXPECT_THAT(line, testing::HasSubstr(
                          ",\"productLaunchCount\":" + std::to_string(stored.expectedCount) + ","));

    // What was read is what the store keeps from then on.
    const StartResult again = startApplication(*settings, "A", *ParseVersionText(stored.version));
    // A third start, at the same version, shows that the corrected values were written back and
    // not only reported. With a stored count of -1 the second start answers 1 and this one 2; the
    // version is no longer new, even where the second start added it.
    EXPECT_THAT(again.productVersionHistory, ElementsAreArray(stored.expectedHistory));
    EXPECT_FALSE(again.firstLaunchOfThisVersion);
    EXPECT_EQ(again.productLaunchCount, stored.expectedCount + 1);
}

// Both long histories start from 41 versions and must end at 32. Adding 2.0.0 leaves 1.0.0, the 30
// from 1.11.0 to 1.40.0, and 2.0.0. Starting 1.40.0, which is already there, adds nothing, so
// 1.0.0 and the 31 from 1.10.0 on remain.
INSTANTIATE_TEST_SUITE_P(
    Values, LaunchFactsStored,
    testing::Values(
        // The first and the newest, as a start that adds one keeps them.
        StoredCase{"HistoryBeyondTheBoundAndANewVersion", historyText(minors(0, 40)), 5, "2.0.0",
                   joined(joined({"1.0.0"}, minors(11, 40)), {"2.0.0"}), true, 6},
        StoredCase{"HistoryBeyondTheBoundAndItsNewestVersion", historyText(minors(0, 40)), 5,
                   "1.40.0", joined({"1.0.0"}, minors(10, 40)), false, 6},
        // A count below zero is no count: the start counts itself alone.
        StoredCase{"NegativeCount", historyText({"1.0.0"}), -1, "1.0.0", {"1.0.0"}, false, 1},
        StoredCase{"MostNegativeCount",
                   historyText({"1.0.0"}),
                   std::numeric_limits<std::int64_t>::min(),
                   "1.0.0",
                   {"1.0.0"},
                   false,
                   1},
        StoredCase{"CountReset", historyText({"1.0.0"}), 0, "1.0.0", {"1.0.0"}, false, 1}),
    [](const testing::TestParamInfo<StoredCase>& info) { return info.param.name; });

// The counts go back to zero in every store; the next start counts one and
// everything else goes on as it was.
TEST(LaunchFactsReset, ClearsEveryCountAndKeepsTheRest) {
    TempFolder folder;
    const auto settings = SqliteProductSettings::open(folder / "settings.db");
    startApplication(*settings, "A", Core::Version{1, 0, 0});
    startApplication(*settings, "B", Core::Version{1, 0, 0});
    // Before the reset the product stands at 3, A at 2 and B at 1, so three different counts have
    // to go back to zero.
    const StartResult third = startApplication(*settings, "A", Core::Version{1, 0, 0});
    ASSERT_EQ(third.productLaunchCount, 3);

    resetLaunchCounts(*settings);

    const StartResult a = startApplication(*settings, "A", Core::Version{1, 0, 0});
    EXPECT_EQ(a.productLaunchCount, 1);
    EXPECT_EQ(a.applicationLaunchCount, 1);
    // A usual launch shows that the known version and the earlier start survived the reset; a
    // store emptied as a whole would not give this type.
    EXPECT_EQ(a.productLaunchType, LaunchType::UsualLaunch);
    EXPECT_EQ(a.firstProductLaunchTime, third.firstProductLaunchTime);
    EXPECT_EQ(a.firstApplicationLaunchTime, third.firstApplicationLaunchTime);
    // The time of the third start, which came after the second's.
    EXPECT_GT(a.previousProductLaunchTime, third.previousProductLaunchTime);
    // B's count was cleared although B was not started in between, so its own count is 1 while the
    // product's, after A's start, is already 2.
    const StartResult b = startApplication(*settings, "B", Core::Version{1, 0, 0});
    EXPECT_EQ(b.productLaunchCount, 2);
    EXPECT_EQ(b.applicationLaunchCount, 1);
    EXPECT_EQ(b.applicationLaunchType, LaunchType::UsualLaunch);
    EXPECT_THAT(b.productVersionHistory, ElementsAreArray({"1.0.0"}));
}

}  // namespace
}  // namespace Kestrin::App
