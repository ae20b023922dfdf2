// The processor as a host sees it: the calls it makes, its log record, its
// failures and its queries.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <kestrin/LaunchTypeProcessor.h>

#include "support/LogCapture.h"
#include "support/TestHost.h"

namespace Kestrin::App {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using Testing::HostFailure;
using Testing::LogCapture;
using Testing::StoreContents;
using Testing::TestHost;
using Testing::usualApplicationStore;
using Testing::usualProductStore;

// The same contents serve both stores in several tests: a store filled this way counts as usual
// for the product and for the application alike.
const StoreContents kUsualStore = usualProductStore();

// The calls that open a successful start, in order. The version is asked for before any store is
// read, which the test of a failing version depends on, and the clock is read once, so both stores
// can receive the same first start date.
const std::vector<std::string> kSnapshotCalls = {
    "customization.getVersion",
    "product.getString(Version)",
    "application.getString(Version)",
    "clock.now",
    "clock.toTimeT",
    "product.getString(DateTime)",
    "product.getInt(ProductInstallType)",
};

// Puts the reads of the decision after those of the snapshot, so that a test spells out just the
// part that varies.
std::vector<std::string> snapshotThen(std::vector<std::string> more) {
    std::vector<std::string> calls = kSnapshotCalls;
    calls.insert(calls.end(), more.begin(), more.end());
    return calls;
}

TEST(LaunchTypeProcessorCalls, UsualLaunchReadsEachStoreInOrder) {
    TestHost host;
    kUsualStore.applyTo(*host.productData);
    kUsualStore.applyTo(*host.applicationData);

    host.start();

    // The whole journal is compared, which also proves that a usual launch writes nothing. Version
    // and DateTime do not appear again, because the decision takes them from the snapshot.
    EXPECT_EQ(
        host.journal->calls(),
        snapshotThen({"product.getString(IsRun)", "product.getString(InstallDateTime)",
                      "application.getString(IsRun)", "application.getString(InstallDateTime)"}));
}

TEST(LaunchTypeProcessorCalls, UnusualProductLaunchLeavesApplicationStoreUnasked) {
    TestHost host;

    const auto processor = host.start();

    ASSERT_EQ(processor.getProductLaunchType(), LaunchType::JustInstalled);
    // The first calls are the whole decision; what may follow only writes.
    const auto& calls = host.journal->calls();
    // Seven snapshot calls and one more: the missing IsRun alone settles the product, and the
    // application follows without its store being asked.
    const std::vector<std::string> decision(calls.begin(),
                                            calls.begin() + kSnapshotCalls.size() + 1);
    EXPECT_EQ(decision, snapshotThen({"product.getString(IsRun)"}));
    for (auto it = calls.begin() + decision.size(); it != calls.end(); ++it) {
        // The pattern covers getString and getInt of both stores, so neither may be read again
        // while the launch is being recorded.
        EXPECT_THAT(*it, testing::Not(HasSubstr(".get"))) << "read after the decision";
    }
}

TEST(LaunchTypeProcessorCalls, EveryHostReferenceIsReleased) {
    TestHost host;
    const auto productOwners = host.product.use_count();
    const auto applicationOwners = host.application.use_count();
    const auto clockOwners = host.clock.use_count();
    const auto customizationOwners = host.customization.use_count();

    // The processor is kept in a variable so that it is still alive when the owners are counted.
    // Equal counts then mean that it holds no service itself, not merely that its destructor let
    // go of them.
    const auto processor = host.start();

    EXPECT_EQ(host.product.use_count(), productOwners);
    EXPECT_EQ(host.application.use_count(), applicationOwners);
    EXPECT_EQ(host.clock.use_count(), clockOwners);
    EXPECT_EQ(host.customization.use_count(), customizationOwners);
}

TEST(LaunchTypeProcessorLog, OneInfoRecordWithBothTypes) {
    TestHost host;
    LogCapture log;

    host.start();

    const auto records = log.records();
    // An assertion and not an expectation, because the lines below index the first record and must
    // not run on an empty list.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].severity, google::GLOG_INFO);
    EXPECT_EQ(records[0].message,
              "LaunchTypeProcessor: product launch type = JustInstalled, "
              "application launch type = JustInstalled");
}

TEST(LaunchTypeProcessorLog, UnknownApplicationTypeIsLoggedAsUnknown) {
    TestHost host;
    // The product itself is usual, but the application's version differs, so the application gets
    // the stored 7. The number is kept as it is in the query, does not count as a first launch,
    // and appears in the log as <UNKNOWN>.
    usualProductStore(7).applyTo(*host.productData);
    usualApplicationStore().version("1.0.0").applyTo(*host.applicationData);
    LogCapture log;

    const auto processor = host.start();

    EXPECT_EQ(static_cast<std::int32_t>(processor.getApplicationLaunchType()), 7);
    EXPECT_FALSE(processor.isFirstApplicationLaunch());
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message,
              "LaunchTypeProcessor: product launch type = UsualLaunch, "
              "application launch type = <UNKNOWN>");
}

TEST(LaunchTypeProcessorLog, EachNamedTypeHasItsText) {
    struct Case {
        StoreContents product;
        const char* text;
    };
    const Case cases[] = {
        {{}, "JustInstalled"},
        {usualProductStore().installDateTime("other"), "Reinstalled"},
        {usualProductStore().version("2.0.0"), "Updated"},
        {kUsualStore, "UsualLaunch"},
    };
    for (const auto& c : cases) {
        TestHost host;
        c.product.applyTo(*host.productData);
        // On its own the application would be usual in every case. That its logged type still
        // equals the product's shows an unusual product launch being carried over to the
        // application.
        kUsualStore.applyTo(*host.applicationData);
        LogCapture log;

        host.start();

        const auto records = log.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].message, std::string("LaunchTypeProcessor: product launch type = ") +
                                          c.text + ", application launch type = " + c.text);
    }
}

TEST(LaunchTypeProcessorFailure, VersionFailureTouchesNoStoreAndLogsNothing) {
    TestHost host;
    host.journal->failOn("customization.getVersion");
    LogCapture log;

    EXPECT_THROW(host.start(), HostFailure);

    // The journal notes a call before failing it, so the refused call is listed, and nothing may
    // follow it.
    EXPECT_THAT(host.journal->calls(), ElementsAre("customization.getVersion"));
    EXPECT_TRUE(log.records().empty());
}

TEST(LaunchTypeProcessorFailure, StoreFailureReachesCallerAndReleasesStores) {
    TestHost host;
    const auto productOwners = host.product.use_count();
    const auto applicationOwners = host.application.use_count();
    // This is the last call of the snapshot: everything before it has succeeded, but no launch
    // type has been decided yet, so there is nothing to log or to record.
    host.journal->failOn("product.getInt(ProductInstallType)");
    LogCapture log;

    // Caught by hand and not with EXPECT_THROW, so that the message can be checked: the store's
    // own exception must reach the caller unwrapped.
    try {
        host.start();
        ADD_FAILURE() << "the construction did not fail";
    } catch (const HostFailure& failure) {
        EXPECT_THAT(failure.what(), HasSubstr("product.getInt(ProductInstallType)"));
    }

    // The snapshot shares ownership of the stores while it exists; equal counts show that
    // unwinding has given those references back.
    EXPECT_EQ(host.product.use_count(), productOwners);
    EXPECT_EQ(host.application.use_count(), applicationOwners);
    EXPECT_TRUE(log.records().empty());
    EXPECT_TRUE(host.productData->entries().empty()) << "a failed snapshot wrote to the store";
}

TEST(LaunchTypeProcessorFailure, EmptyServiceIsRejectedBeforeAnyCall) {
    struct Case {
        const char* service;
        // Lambdas without captures convert to this plain function pointer, so each row can empty a
        // different service of its own fresh host.
        void (*clear)(TestHost&);
    };
    const Case cases[] = {
        {"product settings store", [](TestHost& h) { h.product.reset(); }},
        {"application settings store", [](TestHost& h) { h.application.reset(); }},
        {"customization manager", [](TestHost& h) { h.customization.reset(); }},
        {"system clock", [](TestHost& h) { h.clock.reset(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.service);
        TestHost host;
        c.clear(host);
        LogCapture log;
        try {
            host.start();
            ADD_FAILURE() << "an empty service was accepted";
        } catch (const std::invalid_argument& error) {
            // The message has to name the service that was empty, since all four cases raise the
            // same exception type.
            EXPECT_THAT(error.what(), HasSubstr(c.service));
        }
        // The check covers all the services before the first one is used. Even an empty clock,
        // which is needed late in the snapshot, must be noticed before the version is asked for.
        EXPECT_TRUE(host.journal->calls().empty());
        EXPECT_TRUE(log.records().empty());
    }
}

TEST(LaunchTypeProcessorLifetime, QueriesOutliveTheHostServices) {
    TestHost host;
    usualProductStore().version("2.0.0").applyTo(*host.productData);
    const auto processor = host.start();
    // Weak pointers observe the services without keeping them alive, which shared ones would do.
    const std::weak_ptr<Testing::JournalingStore> product = host.product;
    const std::weak_ptr<Testing::JournalingClock> clock = host.clock;

    // Replacing the host drops its references. Unless the store and the clock are really gone by
    // now, the queries below would prove nothing, hence the assertions.
    host = TestHost();
    ASSERT_TRUE(product.expired());
    ASSERT_TRUE(clock.expired());

    EXPECT_EQ(processor.getProductLaunchType(), LaunchType::Updated);
    EXPECT_EQ(processor.getApplicationLaunchType(), LaunchType::Updated);
    EXPECT_TRUE(processor.isFirstProductLaunch());
    EXPECT_TRUE(processor.isFirstApplicationLaunch());
}

// Answers with chosen launch types in place of the decided ones.
class OverridingProcessor : public LaunchTypeProcessor {
public:
    // The base constructor still performs a complete start over the host's stores. The overrides
    // are not in effect during it, and the two fields are set after it has finished.
    OverridingProcessor(const TestHost& host, LaunchType product, LaunchType application)
        : LaunchTypeProcessor(host.product, host.application, host.customization, host.clock),
          product_(product),
          application_(application) {}

    LaunchType getProductLaunchType() const override { return product_; }
    LaunchType getApplicationLaunchType() const override { return application_; }

private:
    LaunchType product_;
    LaunchType application_;
};

TEST(LaunchTypeProcessorQueries, FirstLaunchFollowsTheOverriddenGetters) {
    struct Case {
        std::int32_t type;
        bool first;
    };
    // Just 1 and 3, JustInstalled and Updated, count as a first launch. Reinstalled does not, and
    // neither do usual, undetermined or unknown values.
    const Case cases[] = {{0, false}, {1, true},  {2, false}, {3, true},
                          {4, false}, {7, false}, {-1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        TestHost host;
        // With both stores usual, the types decided by the base would answer false throughout, so
        // the true answers for 1 and 3 can come from nowhere but the overridden getters.
        kUsualStore.applyTo(*host.productData);
        kUsualStore.applyTo(*host.applicationData);
        const auto type = static_cast<LaunchType>(c.type);
        const OverridingProcessor processor(host, type, type);
        // Asking through the interface is what a host does, and it checks that the first-launch
        // queries call the virtual getters and do not look at stored results.
        const ILaunchTypeProcessor& queries = processor;

        EXPECT_EQ(queries.isFirstProductLaunch(), c.first);
        EXPECT_EQ(queries.isFirstApplicationLaunch(), c.first);
    }
}

}  // namespace
}  // namespace Kestrin::App
