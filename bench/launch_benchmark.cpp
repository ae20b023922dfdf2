// The module's cost on top of the host work it cannot avoid, on the
// in-memory services, with glog discarding its records.
//
// Ends with three lines:
//   virtual call floor: N ns               (a query with an empty body)
//   construction/floor: R                  (usual launch, medians)
//   slowest query: N ns, A allocations
#include <cstdint>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <glog/logging.h>

#include <kestrin/LaunchTypeProcessor.h>
#include <kestrin/services/FixedClock.h>
#include <kestrin/services/FixedCustomizationManager.h>
#include <kestrin/services/InMemorySettingsStore.h>

#include "ConstantLaunchTypes.h"
#include "support/CountingAllocator.h"
#include "support/QuietLogging.h"

using namespace Kestrin;

namespace {

// One timestamp serves as the product's DateTime and, on a recorded host, as the InstallDateTime
// of both stores, so such a host shows no sign of a reinstallation.
const std::string kInstalledAt = "2026-11-30T08:00:00.000000Z";

// Each record is still formatted by glog and handed over here, so that cost stays in the timings
// of both the constructions and the floor; only the writing out is gone.
class DiscardingSink final : public google::LogSink {
public:
    void send(google::LogSeverity, const char*, const char*, int, const google::LogMessageTime&,
              const char* message, size_t) override {
        benchmark::DoNotOptimize(message);
    }
};

struct Host {
    // The default member initializers have already run when this body starts, so the stores exist
    // although they are declared further down. With recorded false only DateTime is set, which
    // leaves the host without any trace of an earlier start.
    explicit Host(bool recorded) {
        product->setString("DateTime", kInstalledAt);
        if (recorded) {
            for (auto* store : {product.get(), application.get()}) {
                store->setString("IsRun", "true");
                // Has to name the same version as the customization member, here 2.5.1 written
                // with dashes; otherwise the first start on a recorded host would count as an
                // update.
                store->setString("Version", "2-5-1");
                store->setString("InstallDateTime", kInstalledAt);
            }
            product->setInt("ProductInstallType", 1);
        }
    }
    // Const covers only the pointers, not the stores behind them, so a start on a const Host can
    // still write, and the next start on the same Host sees what was written.
    App::LaunchTypeProcessor start() const {
        return App::LaunchTypeProcessor(product, application, customization, clock);
    }

    std::shared_ptr<App::InMemorySettingsStore> product =
        std::make_shared<App::InMemorySettingsStore>();
    std::shared_ptr<App::InMemorySettingsStore> application =
        std::make_shared<App::InMemorySettingsStore>();
    std::shared_ptr<App::FixedCustomizationManager> customization =
        std::make_shared<App::FixedCustomizationManager>(Core::Version{2, 5, 1});
    std::shared_ptr<Time::FixedClock> clock = std::make_shared<Time::FixedClock>(1798761600);
};

// Takes the counter's value from before the loop and reports the growth divided by the iterations:
// 5000 new allocations over 1000 iterations show as 5. Callers take that value after their setup,
// so building the host is not charged to the measured code.
void countAllocations(benchmark::State& state, std::int64_t before) {
    state.counters["allocations"] =
        benchmark::Counter(static_cast<double>(Kestrin::Testing::allocationCount.load() - before),
                           benchmark::Counter::kAvgIterations);
}

// Gives the numerator of the construction/floor ratio. The processor lives for one iteration, so
// its destruction is timed along with its construction.
void ConstructUsualLaunch(benchmark::State& state) {
    const Host host(true);
    const auto before = Kestrin::Testing::allocationCount.load();
    for (auto _ : state) {
        const auto launch = host.start();
        // Letting the address escape keeps the compiler from dropping an object that nothing else
        // reads.
        benchmark::DoNotOptimize(&launch);
    }
    countAllocations(state, before);
}
BENCHMARK(ConstructUsualLaunch);

// Each start finds no run marker; taking it away again is the host's part.
void ConstructFreshInstallation(benchmark::State& state) {
    const Host host(false);
    const auto before = Kestrin::Testing::allocationCount.load();
    for (auto _ : state) {
        // Runs inside the timed loop, so the reported time includes this removal. Only the run
        // marker goes; anything else that a start has stored stays for the next iteration.
        host.product->remove("IsRun");
        const auto launch = host.start();
        benchmark::DoNotOptimize(&launch);
    }
    countAllocations(state, before);
}
BENCHMARK(ConstructFreshInstallation);

// The current version alternates, so every start is an update.
void ConstructUpdate(benchmark::State& state) {
    // Not const, unlike in the other benchmarks, because the loop replaces the customization
    // member.
    Host host(true);
    const auto older = std::make_shared<App::FixedCustomizationManager>(Core::Version{2, 5, 0});
    const auto newer = host.customization;
    // Must begin with the older version: the host has 2.5.1 on record, so starting with 2.5.0
    // makes even the first iteration a change. The sequence is then 2.5.0, 2.5.1, 2.5.0 and so on.
    bool useOlder = true;
    const auto before = Kestrin::Testing::allocationCount.load();
    for (auto _ : state) {
        // Both managers were made before the loop, so this copies a shared pointer and adds no
        // allocation to the count.
        host.customization = useOlder ? older : newer;
        useOlder = !useOlder;
        const auto launch = host.start();
        benchmark::DoNotOptimize(&launch);
    }
    countAllocations(state, before);
}
BENCHMARK(ConstructUpdate);

// Without the module, the host work that a usual launch needs: the same
// service calls and store reads, the local time in "%c", one log record.
void UsualLaunchFloor(benchmark::State& state) {
    const Host host(true);
    // Built once outside the loop, since a key too long for the string's inline buffer would
    // otherwise add an allocation to every iteration of the floor.
    const std::string version = "Version", dateTime = "DateTime",
                      installType = "ProductInstallType", isRun = "IsRun",
                      installDateTime = "InstallDateTime";
    // Plain references to the interfaces let the loop make its calls without touching any shared
    // pointer's reference count.
    const App::ICustomizationManager& customization = *host.customization;
    const App::ISettingsManager& product = *host.product;
    const App::ISettingsManager& application = *host.application;
    const Time::ISystemClock& clock = *host.clock;
    const auto before = Kestrin::Testing::allocationCount.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(customization.getVersion());
        benchmark::DoNotOptimize(product.getString(version, std::string()));
        benchmark::DoNotOptimize(application.getString(version, std::string()));
        const std::time_t seconds = static_cast<std::time_t>(clock.toTimeT(clock.now()));
        std::tm calendar{};
        localtime_r(&seconds, &calendar);
        std::ostringstream stream;
        stream << std::put_time(&calendar, "%c");
        benchmark::DoNotOptimize(stream.str());
        benchmark::DoNotOptimize(product.getString(dateTime, std::string()));
        benchmark::DoNotOptimize(product.getInt(installType, 0));
        benchmark::DoNotOptimize(product.getString(isRun, std::string()));
        benchmark::DoNotOptimize(product.getString(installDateTime, std::string()));
        benchmark::DoNotOptimize(application.getString(isRun, std::string()));
        benchmark::DoNotOptimize(application.getString(installDateTime, std::string()));
        // Has the same wording as the module's own record for a usual launch, so that formatting
        // and delivery weigh equally on both sides of the ratio. A change to the module's record
        // should be repeated here.
        LOG(INFO) << "LaunchTypeProcessor: product launch type = "
                  << "UsualLaunch"
                  << ", application launch type = "
                  << "UsualLaunch";
    }
    countAllocations(state, before);
}
BENCHMARK(UsualLaunchFloor);

template <typename Query>
void runQuery(benchmark::State& state, const App::ILaunchTypeProcessor* queries, Query query) {
    // Hides the object's concrete type from the optimizer, so that the call in the loop stays a
    // virtual one instead of being resolved or inlined at compile time.
    benchmark::DoNotOptimize(queries);
    const auto before = Kestrin::Testing::allocationCount.load();
    for (auto _ : state) benchmark::DoNotOptimize(query(*queries));
    countAllocations(state, before);
}

// The launch is constructed once, before the allocation count and the timing begin. Sharing
// runQuery with VirtualCallFloor makes the two results differ only by what the query's body does.
template <typename Query>
void QueryBenchmark(benchmark::State& state, Query query) {
    const Host host(true);
    const auto launch = host.start();
    runQuery(state, &launch, query);
}
// Registered as "QueryBenchmark/isFirstProductLaunch". The summary in main finds the queries by
// the part before the slash, so renaming the template means changing the prefix there too.
BENCHMARK_CAPTURE(QueryBenchmark, isFirstProductLaunch,
                  [](const App::ILaunchTypeProcessor& p) { return p.isFirstProductLaunch(); });
BENCHMARK_CAPTURE(QueryBenchmark, isFirstApplicationLaunch,
                  [](const App::ILaunchTypeProcessor& p) { return p.isFirstApplicationLaunch(); });
BENCHMARK_CAPTURE(QueryBenchmark, getProductLaunchType,
                  [](const App::ILaunchTypeProcessor& p) { return p.getProductLaunchType(); });
BENCHMARK_CAPTURE(QueryBenchmark, getApplicationLaunchType,
                  [](const App::ILaunchTypeProcessor& p) { return p.getApplicationLaunchType(); });

// What a query costs when its body is empty: the virtual call alone.
void VirtualCallFloor(benchmark::State& state) {
    const auto constant = Bench::makeConstantLaunchTypes();
    runQuery(state, constant.get(),
             [](const App::ILaunchTypeProcessor& p) { return p.getProductLaunchType(); });
}
BENCHMARK(VirtualCallFloor);

// Prints as the console does, and keeps the medians for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    // Plain text: the summary lines are read by scripts.
    SummaryReporter() : ConsoleReporter(OO_Tabular) {}

    // The library reports aggregates only when a benchmark is repeated; after a single repetition
    // the map stays empty and main prints a hint instead of the summary.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
            const auto allocationsCounter = run.counters.find("allocations");
            // The key carries no "_median" suffix, so main can look up the plain function name.
            // The time comes in the benchmark's own unit, which is nanoseconds as long as no
            // registration or flag selects another.
            medians[run.run_name.function_name + run.run_name.args] = Median{
                run.GetAdjustedRealTime(),
                allocationsCounter == run.counters.end() ? 0.0 : allocationsCounter->second.value};
        }
    }

    struct Median {
        double nanoseconds;
        double allocations;
    };
    std::map<std::string, Median> medians;
};

}  // namespace

int main(int argc, char** argv) {
    google::InitGoogleLogging(argv[0]);
    Kestrin::Testing::sendLogRecordsToSinksOnly();
    DiscardingSink sink;
    // glog keeps only the pointer, so the sink has to be removed before main returns and destroys
    // it. That happens right after the run, ahead of the early return.
    google::AddLogSink(&sink);

    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    google::RemoveLogSink(&sink);

    const auto usual = reporter.medians.find("ConstructUsualLaunch");
    const auto floor = reporter.medians.find("UsualLaunchFloor");
    // Either median can be missing, through a lack of repetitions or a filter that left the
    // benchmark out. Checking both here makes it valid to dereference the iterators in the ratio
    // below.
    if (usual == reporter.medians.end() || floor == reporter.medians.end()) {
        std::cerr << "run with --benchmark_repetitions=N (N > 1) for the summary\n";
        return 0;
    }
    double slowest = 0, slowestAllocations = 0;
    for (const auto& [name, median] : reporter.medians) {
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test: "VirtualCallFloor" is skipped.
        if (name.rfind("QueryBenchmark", 0) != 0) continue;
        // The two maxima are taken separately and may come from different queries: 1.2 ns with 0
        // allocations and 0.9 ns with 1 give "1.20 ns, 1.00 allocations". If a filter removed the
        // queries, both stay 0.
        slowest = std::max(slowest, median.nanoseconds);
        slowestAllocations = std::max(slowestAllocations, median.allocations);
    }
    const auto callFloor = reporter.medians.find("VirtualCallFloor");
    if (callFloor != reporter.medians.end())
        std::cout << std::fixed << std::setprecision(2)
                  << "virtual call floor: " << callFloor->second.nanoseconds << " ns\n";
    // Medians of 1500 ns and 1200 ns print as 1.250; a value of 1 would mean that the module adds
    // nothing to the host's work.
    std::cout << std::fixed << std::setprecision(3)
              << "construction/floor: " << usual->second.nanoseconds / floor->second.nanoseconds
              << '\n'
              << std::setprecision(2) << "slowest query: " << slowest << " ns, "
              << slowestAllocations << " allocations\n";
}
