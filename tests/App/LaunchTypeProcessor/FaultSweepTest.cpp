// Every call that a construction makes of a host service or of the version
// library, made to fail in turn: the failure reaches the caller unchanged,
// the stores keep exactly the writes made before it, and the next start
// decides from what they hold.
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <kestrin/LaunchTypeProcessor.h>

#include "support/LogCapture.h"
#include "support/TestHost.h"
#include "support/VersionLibraryProbe.h"

namespace Kestrin::App {
namespace {

using Testing::CallJournal;
using Testing::HostFailure;
using Testing::kInstalledAt;
using Testing::StoreContents;
using Testing::TestHost;
using Testing::usualApplicationStore;
using Testing::usualProductStore;
using Entries = std::map<std::string, InMemorySettingsStore::Value>;

// The contents put into the two stores before the start. An application of `{}` sets nothing
// there, as for an application that has never run.
struct Scenario {
    const char* name;
    StoreContents product;
    StoreContents application;
};

// GoogleTest finds this overload by the argument's type; without it a failing case would be
// printed as the raw bytes of the struct.
void PrintTo(const Scenario& s, std::ostream* out) { *out << s.name; }

// The stores as they were, plus the writes among `calls`, applied in order.
void applyWrites(const std::vector<std::string>& calls, Entries& product, Entries& application) {
    for (const auto& call : calls) {
        const auto dot = call.find('.');
        const auto open = call.find('(');
        // The search begins at the parenthesis and takes the first '=', so a value that holds '='
        // itself stays whole. For "product.setString(IsRun=true)" the positions are dot 7, open 17
        // and equals 23, which gives the key "IsRun" and a value of 29 - 23 - 2 = 4 characters,
        // "true".
        const auto equals = call.find('=', open);
        const std::string store = call.substr(0, dot);
        const std::string operation = call.substr(dot + 1, open - dot - 1);
        // Reads and version library calls leave here, before `equals` is used: they may have no
        // '=' at all.
        if (operation != "setString" && operation != "setInt") continue;
        const std::string key = call.substr(open + 1, equals - open - 1);
        const std::string value = call.substr(equals + 1, call.size() - equals - 2);
        Entries& entries = store == "product" ? product : application;
        if (operation == "setString") {
            entries.insert_or_assign(key, InMemorySettingsStore::Value(value));
        } else {
            // The journal holds the number as text. It has to become an integer again, or the
            // entry would not equal the one in the store.
            entries.insert_or_assign(key, InMemorySettingsStore::Value(std::stoi(value)));
        }
    }
}

// Remembers how many calls the journal held when the log record came.
class LogPosition final : public google::LogSink {
public:
    explicit LogPosition(const CallJournal& journal) : journal_(journal) {
        google::AddLogSink(this);
    }
    // glog keeps the bare pointer it was given, so a sink left registered would be called after
    // its end.
    ~LogPosition() override { google::RemoveLogSink(this); }

    void send(google::LogSeverity, const char*, const char*, int, const google::LogMessageTime&,
              const char*, size_t) override {
        // Calls 1 to callsBefore came before the record. A second record would overwrite the
        // position, but `records` would show it.
        callsBefore = journal_.size();
        ++records;
    }

    std::optional<std::size_t> callsBefore;
    int records = 0;

private:
    const CallJournal& journal_;
};

// What one start left to compare. `failure` is empty when the start completed, and `productType`
// stays Undetermined when it did not.
struct StartRun {
    std::optional<std::string> failure;
    std::vector<std::string> calls;
    std::optional<std::size_t> loggedAfter;
    int records = 0;
    LaunchType productType = LaunchType::Undetermined;
};

class FaultSweep : public testing::TestWithParam<Scenario> {
protected:
    TestHost makeHost() const {
        TestHost host;
        GetParam().product.applyTo(*host.productData);
        GetParam().application.applyTo(*host.applicationData);
        return host;
    }

    // Starts over `host`, with the version library's calls journaled where
    // that can be done; the journal may fail one call.
    static StartRun startOnce(TestHost& host) {
        StartRun run;
        // Call numbers count from this start, not from the filling of the stores. The sweep sets
        // its failing call before it comes here, so clearing must leave that setting in force.
        host.journal->clear();
        LogPosition log(*host.journal);
        {
            std::optional<Testing::VersionLibraryProbe> probe;
            if (Testing::VersionLibraryProbe::available()) probe.emplace(host.journal);
            try {
                // Only the injected type is caught: a failure that arrived as another exception
                // would escape and fail the test. The processor is a temporary, gone before the
                // owners are counted.
                run.productType = host.start().getProductLaunchType();
            } catch (const HostFailure& failure) {
                run.failure = failure.what();
            }
        }
        run.calls = host.journal->calls();
        run.loggedAfter = log.callsBefore;
        run.records = log.records;
        return run;
    }
};

TEST_P(FaultSweep, EveryCallFailsCleanly) {
    // One undisturbed start supplies the list of calls to fail and the place of the log record
    // among them. The sweep relies on each later start making the same calls in the same order.
    TestHost reference = makeHost();
    const StartRun complete = startOnce(reference);
    ASSERT_FALSE(complete.failure.has_value());
    ASSERT_TRUE(complete.loggedAfter.has_value());
    const std::size_t callCount = complete.calls.size();
    ASSERT_GE(callCount, 8u);
    RecordProperty("calls", static_cast<int>(callCount));

    for (std::size_t k = 1; k <= callCount; ++k) {
        const std::string& failing = complete.calls[k - 1];
        SCOPED_TRACE("call " + std::to_string(k) + ": " + failing);
        // A new host for each k, since a failed start may have written to its stores.
        TestHost host = makeHost();
        Entries product = host.productData->entries();
        Entries application = host.applicationData->entries();
        // A construction that throws must give back its shares of both stores, so the counts are
        // compared again afterwards.
        const auto owners = std::make_pair(host.product.use_count(), host.application.use_count());
        host.journal->failAtCall(k);

        const StartRun failed = startOnce(host);

        ASSERT_TRUE(failed.failure.has_value()) << "the construction did not fail";
        EXPECT_EQ(*failed.failure, "injected: " + failing);
        const std::vector<std::string> upToFailure(complete.calls.begin(),
                                                   complete.calls.begin() + k);
        EXPECT_EQ(failed.calls, upToFailure);
        // The failing call is journaled but must have written nothing, hence the `- 1`. With k =
        // 3, three calls are expected in the journal and only the writes among the first two in
        // the stores.
        applyWrites({upToFailure.begin(), upToFailure.end() - 1}, product, application);
        EXPECT_EQ(host.productData->entries(), product);
        EXPECT_EQ(host.applicationData->entries(), application);
        EXPECT_EQ(std::make_pair(host.product.use_count(), host.application.use_count()), owners);
        // If the record came after 6 calls, a failure at call 6 prevents it and a failure at call
        // 7 leaves exactly one.
        EXPECT_EQ(failed.records, k > *complete.loggedAfter ? 1 : 0);

        host.journal->failAtCall(0);
        // The same host again, with the fault switched off, so this start decides from the partly
        // written stores. It may reach any of the four decided types, but not Undetermined.
        const StartRun next = startOnce(host);
        EXPECT_FALSE(next.failure.has_value());
        EXPECT_GE(static_cast<int>(next.productType), 1);
        EXPECT_LE(static_cast<int>(next.productType), 4);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, FaultSweep,
    testing::Values(Scenario{"FreshInstall", StoreContents().dateTime(kInstalledAt), {}},
                    Scenario{"Update", usualProductStore(1).version("2.4.0"),
                             usualApplicationStore().version("2.4.0")},
                    Scenario{"Reinstall", usualProductStore(1).installDateTime("earlier"),
                             usualApplicationStore().installDateTime("earlier")},
                    Scenario{"UsualLaunch", usualProductStore(1), usualApplicationStore()},
                    Scenario{"NewApplicationOfUsualProduct", usualProductStore(3), {}}),
    [](const testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Kestrin::App
