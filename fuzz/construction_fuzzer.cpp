// A whole construction over stores filled from the input: the product launch
// type is a named one, the queries agree with the log record, and the next
// construction over the same stores is a usual launch that writes nothing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>
#include <glog/logging.h>

#include <kestrin/LaunchTypeProcessor.h>

#include "support/QuietLogging.h"
#include "support/TestHost.h"

using namespace Kestrin;

namespace {

// Aborting makes libFuzzer report the input and save it. Unlike assert, this check also works in
// builds that define NDEBUG.
void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "property violated: %s\n", what);
        std::abort();
    }
}

class LastRecord final : public google::LogSink {
public:
    void send(google::LogSeverity, const char*, const char*, int, const google::LogMessageTime&,
              const char* message, size_t length) override {
        // The message comes with its length, which bounds the copy, so nothing here relies on a
        // terminating zero.
        text.assign(message, length);
        ++count;
    }
    std::string text;
    int count = 0;
};

// Allocated once and never deleted, because glog holds the pointer for as long as the process
// runs.
LastRecord* records = nullptr;

// Keeps an absent key apart from one that holds an empty string. Once the input is used up,
// ConsumeBool yields false, so the remaining values are simply absent.
std::optional<std::string> maybeText(FuzzedDataProvider& input) {
    if (!input.ConsumeBool()) return std::nullopt;
    return input.ConsumeRandomLengthString(64);
}

Testing::StoreContents contents(FuzzedDataProvider& input) {
    Testing::StoreContents store;
    store.isRun(maybeText(input));
    store.version(maybeText(input));
    store.installDateTime(maybeText(input));
    store.dateTime(maybeText(input));
    // Draws from the whole 32-bit range, so stored numbers that match no launch type are tried as
    // well.
    if (input.ConsumeBool()) store.productInstallType(input.ConsumeIntegral<std::int32_t>());
    return store;
}

}  // namespace

// libFuzzer calls this once before the first input, which suits glog, as it must not be
// initialized twice.
extern "C" int LLVMFuzzerInitialize(int*, char*** argv) {
    google::InitGoogleLogging((*argv)[0]);
    Kestrin::Testing::sendLogRecordsToSinksOnly();
    records = new LastRecord;
    google::AddLogSink(records);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    Core::Version current;
    // Zero is included, so a version without any components is tested too.
    const auto components = input.ConsumeIntegralInRange<int>(0, 5);
    for (int i = 0; i < components; ++i) current.push(input.ConsumeIntegral<std::uint32_t>());
    Testing::TestHost host(current, input.ConsumeIntegral<std::int64_t>());
    contents(input).applyTo(*host.productData);
    contents(input).applyTo(*host.applicationData);

    // The sink outlives a single input, so its count has to start again for the check of exactly
    // one record.
    records->count = 0;
    {
        const App::LaunchTypeProcessor first = host.start();
        // Compared as a number because an enum object can hold a value that has no name: a stored
        // 7 passed through unchanged would fail here.
        const auto product = static_cast<std::int32_t>(first.getProductLaunchType());
        require(product >= 1 && product <= 4, "product launch type out of range");
        require(records->count == 1, "not exactly one log record");
        require(records->text == std::string("LaunchTypeProcessor: product launch type = ") +
                                     App::LaunchTypeText(first.getProductLaunchType()) +
                                     ", application launch type = " +
                                     App::LaunchTypeText(first.getApplicationLaunchType()),
                "log record disagrees with the queries");
    }

    // Drops what the journal has gathered so far, so that the last check sees only the second
    // start's writes. The first processor is already destroyed by now; only the host's stores
    // carry over.
    host.journal->clear();
    const App::LaunchTypeProcessor second = host.start();
    require(second.getProductLaunchType() == App::LaunchType::UsualLaunch,
            "second product launch is not usual");
    require(second.getApplicationLaunchType() == App::LaunchType::UsualLaunch,
            "second application launch is not usual");
    require(host.journal->writes().empty(), "second start wrote to a store");
    return 0;
}
