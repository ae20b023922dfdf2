// A C++ layer over the C interface, for hosts built with any C++17 compiler.
// It is header-only: the host's own compiler compiles it, so nothing of the
// library's C++ binary interface reaches the host, and exceptions stay on the
// host's side. Derive stores and a clock from the classes below and call
// decideLaunch once per start.
#ifndef KESTRIN_LAUNCH_TYPE_PROCESSOR_HPP
#define KESTRIN_LAUNCH_TYPE_PROCESSOR_HPP

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>

#include <kestrin/launch_type_processor.h>

namespace Kestrin::C {

// A settings store of the host's. Any exception it throws ends the start and
// comes back out of decideLaunch as it was thrown.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // The text under `key`, or nothing when there is none.
    virtual std::optional<std::string> getString(const std::string& key) = 0;
    // The integer under `key`, or nothing when there is none.
    virtual std::optional<std::int32_t> getInt(const std::string& key) = 0;
    virtual void setString(const std::string& key, const std::string& value) = 0;
    virtual void setInt(const std::string& key, std::int32_t value) = 0;
};

// The host's clock: seconds since 1970-01-01 00:00:00 UTC.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t now() = 0;
};

// The system's clock.
class SystemClock final : public Clock {
public:
    std::int64_t now() override {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
};

// The version of the running build: up to four components, most significant
// first.
struct Version {
    Version(std::initializer_list<std::uint32_t> components) {
        for (std::uint32_t component : components) {
            if (value.count == 4)
                throw std::invalid_argument("a version has at most four components");
            value.components[value.count++] = component;
        }
    }
    kestrin_version value{};
};

struct LaunchResult {
    std::int32_t productLaunchType;
    std::int32_t applicationLaunchType;
    bool firstProductLaunch;
    bool firstApplicationLaunch;
};

// A failure inside the library, with its status and message.
class LaunchError : public std::runtime_error {
public:
    LaunchError(kestrin_status status, const char* message)
        : std::runtime_error(message), status_(status) {}
    kestrin_status status() const { return status_; }

private:
    kestrin_status status_;
};

// The text of a launch type, as the library's log record gives it.
inline std::string launchTypeText(std::int32_t launchType) {
    return kestrin_launch_type_text(launchType);
}

namespace Detail {

// Carries one store or the clock across the C interface, and the first
// exception that the host's code threw, which must not cross it.
struct Bridge {
    SettingsStore* store;
    Clock* clock;
    std::exception_ptr* failure;

    template <typename Call>
    int32_t guard(Call call) {
        try {
            call();
            return 0;
        } catch (...) {
            if (!*failure) *failure = std::current_exception();
            return 1;
        }
    }

    static Bridge& of(void* context) { return *static_cast<Bridge*>(context); }

    static int32_t KESTRIN_CALL getString(void* context, const char* key, size_t keySize,
                                          kestrin_text* value, int32_t* found) {
        Bridge& bridge = of(context);
        return bridge.guard([&] {
            const auto text = bridge.store->getString(std::string(key, keySize));
            *found = text.has_value();
            if (text && kestrin_text_set(value, text->data(), text->size()) != KESTRIN_OK) {
                throw LaunchError(KESTRIN_INTERNAL_ERROR, kestrin_last_error());
            }
        });
    }
    static int32_t KESTRIN_CALL getInt(void* context, const char* key, size_t keySize,
                                       int32_t* value, int32_t* found) {
        Bridge& bridge = of(context);
        return bridge.guard([&] {
            const auto integer = bridge.store->getInt(std::string(key, keySize));
            *found = integer.has_value();
            if (integer) *value = *integer;
        });
    }
    static int32_t KESTRIN_CALL setString(void* context, const char* key, size_t keySize,
                                          const char* value, size_t valueSize) {
        Bridge& bridge = of(context);
        return bridge.guard([&] {
            bridge.store->setString(std::string(key, keySize), std::string(value, valueSize));
        });
    }
    static int32_t KESTRIN_CALL setInt(void* context, const char* key, size_t keySize,
                                       int32_t value) {
        Bridge& bridge = of(context);
        return bridge.guard([&] { bridge.store->setInt(std::string(key, keySize), value); });
    }
    static int32_t KESTRIN_CALL now(void* context, int64_t* seconds) {
        Bridge& bridge = of(context);
        return bridge.guard([&] { *seconds = bridge.clock->now(); });
    }

    kestrin_settings_store table() {
        return kestrin_settings_store{this, &getString, &getInt, &setString, &setInt};
    }
};

}  // namespace Detail

// Decides this start's launch types over the host's stores, records the
// start in them, and returns the answers. Throws what the host's own code
// threw, or LaunchError for a failure inside the library.
inline LaunchResult decideLaunch(SettingsStore& product, SettingsStore& application,
                                 const Version& version, Clock& clock) {
    std::exception_ptr failure;
    Detail::Bridge productBridge{&product, nullptr, &failure};
    Detail::Bridge applicationBridge{&application, nullptr, &failure};
    Detail::Bridge clockBridge{nullptr, &clock, &failure};
    const kestrin_settings_store productTable = productBridge.table();
    const kestrin_settings_store applicationTable = applicationBridge.table();
    const kestrin_clock clockTable{&clockBridge, &Detail::Bridge::now};

    kestrin_launch_result result{};
    const kestrin_status status = kestrin_decide_launch(&productTable, &applicationTable,
                                                        &version.value, &clockTable, &result);
    if (failure) std::rethrow_exception(failure);
    if (status != KESTRIN_OK) throw LaunchError(status, kestrin_last_error());
    return LaunchResult{result.product_launch_type, result.application_launch_type,
                        result.first_product_launch != 0, result.first_application_launch != 0};
}

}  // namespace Kestrin::C

#endif
