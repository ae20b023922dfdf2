// What the C interface costs a host over the C++ one, in one process and
// interleaved:
// - a usual start on in-memory stores: the C++ start over the in-memory
//   services, kestrin_decide_launch over callback tables of a C host's own
//   in-memory maps;
// - a usual start on the durable SQLite store: kestrin_start against the C++
//   one-call startApplication on the same store.
// Prints the medians and `C/C++ start: R` and `C/C++ durable start: R`.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <glog/logging.h>

#include <kestrin/LaunchStart.h>
#include <kestrin/LaunchTypeProcessor.h>
#include <kestrin/launch_type_processor.h>
#include <kestrin/services/FixedClock.h>
#include <kestrin/services/FixedCustomizationManager.h>
#include <kestrin/services/InMemorySettingsStore.h>

#include "support/QuietLogging.h"

using namespace Kestrin;

namespace {

using Clock = std::chrono::steady_clock;
// Both in-memory starts get this same instant, the C++ one through FixedClock and the C one
// through now().
constexpr std::int64_t kNow = 1767225600;
const Core::Version kVersion{1, 4, 2};
// Must name the same version as kVersion: the two durable series share one store, and a start that
// finds another version recorded there would no longer be usual.
const kestrin_version kCVersion{{1, 4, 2, 0}, 3};

// ---- An in-memory store as a C host keeps it: one map of texts and
// integers, looked up by the key's bytes without a copy ----

struct CStore {
    // The transparent std::less<> lets find() take a string_view; with the default comparator each
    // lookup would have to build a std::string first.
    std::map<std::string, std::variant<std::string, std::int32_t>, std::less<>> values;
};

// Valid only for a context that tableOf() put in the table, since the cast is unchecked.
CStore& storeOf(void* context) { return *static_cast<CStore*>(context); }

// A missing key and a key holding an integer both give found = 0 with a return of 0, so absence
// isn't reported as an error; value is then left untouched.
std::int32_t KESTRIN_CALL getString(void* context, const char* key, std::size_t keySize,
                                    kestrin_text* value, std::int32_t* found) {
    const auto& values = storeOf(context).values;
    const auto entry = values.find(std::string_view(key, keySize));
    const auto* text = entry == values.end() ? nullptr : std::get_if<std::string>(&entry->second);
    *found = text ? 1 : 0;
    if (text) kestrin_text_set(value, text->data(), text->size());
    return 0;
}

std::int32_t KESTRIN_CALL getInt(void* context, const char* key, std::size_t keySize,
                                 std::int32_t* value, std::int32_t* found) {
    const auto& values = storeOf(context).values;
    const auto entry = values.find(std::string_view(key, keySize));
    const auto* number =
        entry == values.end() ? nullptr : std::get_if<std::int32_t>(&entry->second);
    *found = number ? 1 : 0;
    if (number) *value = *number;
    return 0;
}

std::int32_t KESTRIN_CALL setString(void* context, const char* key, std::size_t keySize,
                                    const char* value, std::size_t valueSize) {
    // Creates the entry or replaces it, even one of the other type, and copies the bytes, so the
    // caller's buffers need not outlive the call.
    storeOf(context).values[std::string(key, keySize)] = std::string(value, valueSize);
    return 0;
}

std::int32_t KESTRIN_CALL setInt(void* context, const char* key, std::size_t keySize,
                                 std::int32_t value) {
    // An integer stored over a text makes getString() report that key as not found from then on.
    storeOf(context).values[std::string(key, keySize)] = value;
    return 0;
}

std::int32_t KESTRIN_CALL now(void*, std::int64_t* seconds) {
    *seconds = kNow;
    return 0;
}

// The table keeps a bare pointer to the store, which therefore has to outlive it and stay at the
// same address.
kestrin_settings_store tableOf(CStore& store) {
    return kestrin_settings_store{&store, getString, getInt, setString, setInt};
}

// Sorts its own copy, so the caller's times keep their order. An even count yields the upper
// middle value: 300 times give index 150, the 151st smallest. At least one value is needed, which
// the minimum of 3 rounds in main ensures.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Microseconds that `work` takes for `batch` calls.
double timed(int batch, const std::function<void()>& work) {
    const auto began = Clock::now();
    for (int i = 0; i < batch; ++i) work();
    // The average per call, which includes the std::function call and the check inside work.
    return std::chrono::duration<double, std::micro>(Clock::now() - began).count() / batch;
}

// Runs inside the timed work; its exception passes through timed() and runInterleaved() to the
// catch in main, so no ratio is printed from a start of the wrong kind.
void expectUsual(App::LaunchType type) {
    if (type != App::LaunchType::UsualLaunch) {
        throw std::runtime_error("the benchmark's start is not a usual one");
    }
}

struct Series {
    const char* name;
    int batch;
    std::function<void()> work;
    // One average per round, filled by runInterleaved() and read again by main for the ratios.
    std::vector<double> times;
};

// Takes one batch of each series in turn per round, so that a slow spell of the machine falls on
// both sides rather than on one.
void runInterleaved(std::vector<Series>& series, int rounds) {
    for (int round = 0; round < rounds; ++round) {
        for (auto& one : series) one.times.push_back(timed(one.batch, one.work));
    }
    for (const auto& one : series) {
        std::cout << one.name << ": " << std::fixed << std::setprecision(2) << median(one.times)
                  << " us (median of " << rounds << ")\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    google::InitGoogleLogging(argv[0]);
    Testing::sendLogRecordsToSinksOnly();
    // Text that isn't a number becomes 0 in atoi and is raised to 3, as is a negative count.
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 300;

    // The process id keeps runs going on at the same time out of each other's folders.
    const auto folder =
        std::filesystem::temp_directory_path() / ("kestrin-c-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    int exitCode = 0;
    try {
        // In memory: the same stores, recorded once so that every later
        // start is usual.
        const auto product = std::make_shared<App::InMemorySettingsStore>();
        const auto application = std::make_shared<App::InMemorySettingsStore>();
        product->setString("DateTime", "2026-12-01T08:00:00Z");
        const auto customization = std::make_shared<App::FixedCustomizationManager>(kVersion);
        const auto clock = std::make_shared<Time::FixedClock>(kNow);
        // Builds the processor anew on each call, so its construction is part of the measured
        // start, as the whole decision is in cStart.
        const auto cppStart = [&] {
            const App::LaunchTypeProcessor launch(product, application, customization, clock);
            return launch.getProductLaunchType();
        };
        cppStart();
        CStore cProduct;
        CStore cApplication;
        // Gives the C product store the same entry as the C++ one; both application stores begin
        // empty.
        cProduct.values["DateTime"] = std::string("2026-12-01T08:00:00Z");
        const kestrin_settings_store productTable = tableOf(cProduct);
        const kestrin_settings_store applicationTable = tableOf(cApplication);
        const kestrin_clock cClock{nullptr, now};
        const auto cStart = [&] {
            kestrin_launch_result result{};
            if (kestrin_decide_launch(&productTable, &applicationTable, &kCVersion, &cClock,
                                      &result) != KESTRIN_OK) {
                throw std::runtime_error(kestrin_last_error());
            }
            // The cast relies on the C launch type numbers matching those of App::LaunchType.
            return static_cast<App::LaunchType>(result.product_launch_type);
        };
        // The result is dropped unchecked, because this first start need not be a usual one.
        cStart();

        // On the durable store: one product's store in a folder of its own.
        const std::string store = (folder / "durable").string();
        const std::string productName = "Bench";
        kestrin_options options{};
        options.size = sizeof options;
        // Only pointers are stored here, so productName and store must stay alive and unchanged
        // while cDurable is in use.
        options.product = productName.c_str();
        options.product_size = productName.size();
        options.store = store.c_str();
        options.store_size = store.size();
        const auto cDurable = [&] {
            kestrin_start_result result{};
            result.size = sizeof result;
            if (kestrin_start(&options, "A", 1, &kCVersion, &result) != KESTRIN_OK) {
                throw std::runtime_error(kestrin_last_error());
            }
            return static_cast<App::LaunchType>(result.product_launch_type);
        };
        // The settings live for one call, so opening and closing the store are both inside the
        // measured time.
        const auto cppDurable = [&] {
            const auto settings = App::openDurableSettings(productName, store);
            return App::startApplication(*settings, "A", kVersion).productLaunchType;
        };
        // One recording start serves both durable series, since cDurable uses the same product,
        // store, application name and version.
        cppDurable();

        // The C++ series has to stay first and the C one second, here and in durable, because the
        // ratios below pick them by index.
        std::vector<Series> memory = {
            {"C++ start", 2000, [&] { expectUsual(cppStart()); }, {}},
            {"C start", 2000, [&] { expectUsual(cStart()); }, {}},
        };
        runInterleaved(memory, rounds);
        std::vector<Series> durable = {
            {"C++ durable start", 1, [&] { expectUsual(cppDurable()); }, {}},
            {"C durable start", 1, [&] { expectUsual(cDurable()); }, {}},
        };
        // With a batch of 1 each time is a single start, so twice the rounds are taken: 300 become
        // 600 per series.
        runInterleaved(durable, rounds * 2);
        // Above 1 means the C side is slower: medians of 1.50 and 1.20 us print 1.25. The fixed
        // notation set in runInterleaved() still holds, so the precision counts decimals.
        std::cout << std::setprecision(2)
                  << "C/C++ start: " << median(memory[1].times) / median(memory[0].times) << '\n'
                  << "C/C++ durable start: " << median(durable[1].times) / median(durable[0].times)
                  << '\n';
    } catch (const std::exception& error) {
        std::cerr << "c_start_benchmark: " << error.what() << '\n';
        // Set rather than returned, so that a failed run also reaches the removal of the folder
        // below.
        exitCode = 1;
    }
    std::filesystem::remove_all(folder);
    return exitCode;
}
