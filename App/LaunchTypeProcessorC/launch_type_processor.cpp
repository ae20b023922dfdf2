// The C interface over the module and the durable stores: a host's callback
// tables as the module's services, structs read only as far as their size says,
// and every exception turned into a status and a message at the C boundary.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include <glog/logging.h>

#include <kestrin/LaunchStart.h>
#include <kestrin/LaunchTypeProcessor.h>
#include <kestrin/StartOfCheckedNames.h>
#include <kestrin/host/ICustomizationManager.h>
#include <kestrin/host/ISettingsManager.h>
#include <kestrin/host/ISystemClock.h>
#include <kestrin/host/Version.h>
#include <kestrin/launch_type_processor.h>
#include <kestrin/services/Names.h>
#include <kestrin/services/OpenOptions.h>
#include <kestrin/services/StoreError.h>
#include <kestrin/services/Utf8.h>
#include <kestrin/services/VersionCustomizationManager.h>
#include <kestrin/services/VersionText.h>

#include "CallLogRoute.h"
#include "LogRoute.h"
#include "StartResultFields.h"
#include "ThreadState.h"

// The library's own storage behind the opaque handle: callbacks only ever
// see a pointer to it, so the bytes never leave the library's allocator.
struct kestrin_text {
    std::string bytes;
};

namespace {

using namespace Kestrin;

// Keeps `message` for kestrin_last_error, cut at a character boundary when
// it does not fit, and `reason` for kestrin_last_error_reason.
void keepLastError(const char* message, const char* reason = "") noexcept {
    C::threadState().lastErrorReason = reason;
    char* const lastError = C::threadState().lastError;
    std::size_t size = std::strlen(message);
    if (size >= C::ThreadState::kMessageSize) {
        size = C::ThreadState::kMessageSize - 1;
        // Back to the first byte of the character that would be cut.
        while (size > 0 && (static_cast<unsigned char>(message[size]) & 0xC0) == 0x80) --size;
    }
    std::memcpy(lastError, message, size);
    lastError[size] = '\0';
}

void clearLastError() noexcept { keepLastError(""); }

// An argument out of its range, found before anything else is done.
class BadArgument : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A call that the log callback may not make.
class InLogCallback : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void refuseInLogCallback(const char* function) {
    if (C::threadState().inLogCallback) {
        throw InLogCallback(std::string(function) + ": not callable from inside the log callback");
    }
}

// A host callback returned non-zero.
class CallbackFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A required argument or callback was null; raised before any callback runs.
class NullArgument : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void callbackFailed(const char* service, const char* operation,
                                 const std::string& key) {
    throw CallbackFailure(std::string(service) + ": " + operation + "(\"" + key + "\") failed");
}

// The module reaches its services only through the operations that the
// callback tables offer; anything else would be a change in the module that
// this library has not followed, and must not pass for a working store.
[[noreturn]] void notOffered(const char* service, const char* operation) {
    throw std::logic_error(std::string(service) + ": " + operation +
                           " is not offered through the C interface");
}

void requireArgument(const void* argument, const char* name,
                     const char* function = "kestrin_decide_launch") {
    if (!argument) throw NullArgument(std::string(function) + ": " + name + " is null");
}

template <typename Callback>
void requireCallback(Callback callback, const char* table, const char* name) {
    if (!callback) {
        throw NullArgument(std::string("kestrin_decide_launch: ") + table + "->" + name +
                           " is null");
    }
}

// A pointer to `object` that owns nothing and allocates nothing.
template <typename Interface, typename Object>
std::shared_ptr<Interface> unowned(Object& object) {
    return std::shared_ptr<Interface>(std::shared_ptr<void>(), &object);
}

// One class for both roles, since a C host describes both stores with the
// same table.
class CallbackStore final : public App::IProductSettingsManager,
                            public App::IApplicationSettingsManager {
public:
    CallbackStore(const kestrin_settings_store& table, const char* name)
        : table_(table), name_(name) {}

    std::string getString(const std::string& key, const std::string& defaultValue) const override {
        kestrin_text value;
        std::int32_t found = 0;
        if (table_.get_string(table_.context, key.data(), key.size(), &value, &found) != 0) {
            callbackFailed(name_, "get_string", key);
        }
        return found ? std::move(value.bytes) : defaultValue;
    }

    std::int32_t getInt(const std::string& key, std::int32_t defaultValue) const override {
        std::int32_t value = 0;
        std::int32_t found = 0;
        if (table_.get_int(table_.context, key.data(), key.size(), &value, &found) != 0) {
            callbackFailed(name_, "get_int", key);
        }
        return found ? value : defaultValue;
    }

    void setString(const std::string& key, const std::string& value) override {
        if (table_.set_string(table_.context, key.data(), key.size(), value.data(), value.size()) !=
            0) {
            callbackFailed(name_, "set_string", key);
        }
    }

    void setInt(const std::string& key, std::int32_t value) override {
        if (table_.set_int(table_.context, key.data(), key.size(), value) != 0) {
            callbackFailed(name_, "set_int", key);
        }
    }

    bool contains(const std::string&) const override { notOffered(name_, "contains"); }
    bool remove(const std::string&) override { notOffered(name_, "remove"); }
    void setBool(const std::string&, bool) override { notOffered(name_, "setBool"); }
    void setInt64(const std::string&, std::int64_t) override { notOffered(name_, "setInt64"); }
    bool getBool(const std::string&, bool) const override { notOffered(name_, "getBool"); }
    std::int64_t getInt64(const std::string&, std::int64_t) const override {
        notOffered(name_, "getInt64");
    }

private:
    const kestrin_settings_store table_;
    const char* const name_;
};

class CallbackClock final : public Time::ISystemClock {
public:
    explicit CallbackClock(const kestrin_clock& table) : table_(table) {}

    Time::TimePoint now() const override {
        std::int64_t seconds = 0;
        if (table_.now(table_.context, &seconds) != 0) throw CallbackFailure("clock: now() failed");
        return Time::TimePoint{seconds, 0};
    }

    // The callback gives whole seconds, so an instant and its count of
    // seconds are the same thing.
    std::int64_t toTimeT(const Time::TimePoint& instant) const override { return instant.seconds; }
    Time::TimePoint fromTimeT(std::int64_t secondsSinceEpoch) const override {
        return Time::TimePoint{secondsSinceEpoch, 0};
    }

private:
    const kestrin_clock table_;
};

// The version that `version` holds, for every call that takes one: one to
// four components, as a version text has them. None at all would record
// 0.0.0, which the next real version would take for an update.
Core::Version versionOf(const kestrin_version& version, const char* function) {
    if (version.count < 1 || version.count > 4) {
        throw BadArgument(std::string(function) + ": a version has 1 to 4 components, not " +
                          std::to_string(version.count));
    }
    Core::Version made;
    for (std::uint32_t index = 0; index < version.count; ++index) {
        made.push(version.components[index]);
    }
    return made;
}

kestrin_status fail(kestrin_status status, const char* message) noexcept {
    keepLastError(message);
    return status;
}

kestrin_status storeFailure(const App::StoreError& failure) noexcept {
    using Reason = App::StoreError::Reason;
    switch (failure.reason()) {
        case Reason::Busy: return fail(KESTRIN_BUSY, failure.what());
        case Reason::DiskFull: return fail(KESTRIN_DISK_FULL, failure.what());
        case Reason::BadName: return fail(KESTRIN_BAD_ARGUMENT, failure.what());
        case Reason::NestedStart: return fail(KESTRIN_NESTED_START, failure.what());
        case Reason::NotLasting: return fail(KESTRIN_RECORDED_NOT_LASTING, failure.what());
        case Reason::Unsupported: return fail(KESTRIN_UNSUPPORTED, failure.what());
        default: break;
    }
    // The message begins with the reason for a reader of the words; a
    // binding reads the reason itself from kestrin_last_error_reason.
    const char* const reason = App::StoreError::reasonName(failure.reason());
    try {
        keepLastError((std::string(reason) + ": " + failure.what()).c_str(), reason);
    } catch (...) {
        keepLastError(failure.what(), reason);
    }
    return KESTRIN_STORE_REFUSED;
}

// No exception leaves through a C function: each one is mapped to a status
// and its message kept for kestrin_last_error.
template <typename Body>
kestrin_status guarded(Body&& body) noexcept {
    try {
        body();
        clearLastError();
        return KESTRIN_OK;
    } catch (const NullArgument& failure) {
        return fail(KESTRIN_NULL_ARGUMENT, failure.what());
    } catch (const CallbackFailure& failure) {
        return fail(KESTRIN_CALLBACK_FAILED, failure.what());
    } catch (const BadArgument& failure) {
        return fail(KESTRIN_BAD_ARGUMENT, failure.what());
    } catch (const InLogCallback& failure) {
        return fail(KESTRIN_IN_LOG_CALLBACK, failure.what());
    } catch (const App::StoreError& failure) {
        return storeFailure(failure);
    } catch (const std::invalid_argument& failure) {
        return fail(KESTRIN_BAD_ARGUMENT, failure.what());
    } catch (const std::bad_alloc&) {
        return fail(KESTRIN_INTERNAL_ERROR, "out of memory");
    } catch (const std::exception& failure) {
        return fail(KESTRIN_INTERNAL_ERROR, failure.what());
    } catch (...) {
        return fail(KESTRIN_INTERNAL_ERROR, "unknown failure");
    }
}

// What kestrin_options says, checked.
struct DurableOptions {
    std::string product;
    std::string store;
    App::OpenOptions open;
    std::int32_t(KESTRIN_CALL* deliver)(void*, const kestrin_start_result*) = nullptr;
    void* deliverContext = nullptr;
    std::string installationFile;
    kestrin_log_callback log = nullptr;
    void* logContext = nullptr;
};

// Fields of a struct that only mean something together, as the bytes from
// the first one's offset to the end of the last one.
struct FieldGroup {
    std::size_t begin;
    std::size_t end;
    const char* names;
};

// The rule for every struct that carries its own size: a host built against
// an older, shorter struct sets a size that ends at a group's end (or in the
// padding after it), and is read right; a size that ends inside a group
// would leave half of it unread, such as a deliver without its context, and
// is refused rather than guessed at. `groups` are in the struct's order, the
// first one required.
void checkStructSize(std::size_t size, std::initializer_list<FieldGroup> groups, std::size_t whole,
                     const std::string& what) {
    const auto refuse = [&](const std::string& covers) {
        throw BadArgument(what + " is " + std::to_string(size) + ", which covers " + covers +
                          "; set it to sizeof (" + std::to_string(whole) + " bytes here)");
    };
    const FieldGroup& required = *groups.begin();
    if (size < required.end) refuse(std::string("only part of ") + required.names);
    for (const FieldGroup& group : groups) {
        if (size > group.begin && size < group.end) {
            refuse(std::string("only part of ") + group.names);
        }
    }
}

// The size of a kestrin_start_result that a host hands in, to be filled or
// read: every host's struct holds at least this header's fields, and a newer
// host's longer one gets this header's and nothing past them.
void checkStartResultSize(const kestrin_start_result& result, const char* function) {
    checkStructSize(result.size, {{0, sizeof(kestrin_start_result), "kestrin_start_result"}},
                    sizeof(kestrin_start_result), std::string(function) + ": result->size");
}

// A path that a host passes (pointer and size), checked by the system's
// rule: the system's bytes on POSIX systems, and UTF-8 to be made UTF-16 on
// Windows; a NUL would end it early on both. Null is the empty path.
std::string pathOf(const char* path, size_t size, const char* function, const char* field,
                   const char* name) {
    if (!path && size != 0) {
        throw NullArgument(std::string(function) + ": " + field + " is null with a size");
    }
    std::string bytes(path ? path : "", size);
#if defined(_WIN32)
    const bool pathOk = App::IsUtf8(bytes, false);
#else
    const bool pathOk = bytes.find('\0') == std::string::npos;
#endif
    if (!pathOk) {
        throw BadArgument(std::string(function) + ": " + name +
                          " must be a path without NUL"
#if defined(_WIN32)
                          ", in UTF-8"
#endif
        );
    }
    return bytes;
}

// The fields of a kestrin_options that its size covers, so that a host
// built against an older, shorter struct is still read right.
DurableOptions durableOptionsOf(const kestrin_options& options, const char* function) {
    checkStructSize(
        options.size,
        {{0, offsetof(kestrin_options, busy_timeout_ms) + sizeof(std::uint32_t),
          "size, product, store and busy_timeout_ms"},
         {offsetof(kestrin_options, deliver),
          offsetof(kestrin_options, deliver_context) + sizeof(void*),
          "deliver and deliver_context"},
         {offsetof(kestrin_options, installation_file),
          offsetof(kestrin_options, installation_file_size) + sizeof(size_t),
          "installation_file and installation_file_size"},
         {offsetof(kestrin_options, log), offsetof(kestrin_options, log_context) + sizeof(void*),
          "log and log_context"}},
        sizeof(kestrin_options), std::string(function) + ": options->size");
    if (!options.product && options.product_size != 0) {
        throw NullArgument(std::string(function) + ": options->product is null");
    }
    if (!options.store && options.store_size != 0) {
        throw NullArgument(std::string(function) + ": options->store is null with a size");
    }
    DurableOptions durable;
    if (options.size >= offsetof(kestrin_options, deliver_context) + sizeof(void*)) {
        durable.deliver = options.deliver;
        durable.deliverContext = options.deliver_context;
    }
    if (options.size >= offsetof(kestrin_options, installation_file_size) + sizeof(size_t)) {
        durable.installationFile =
            pathOf(options.installation_file, options.installation_file_size, function,
                   "options->installation_file", "the installation file");
    }
    if (options.size >= offsetof(kestrin_options, log_context) + sizeof(void*)) {
        durable.log = options.log;
        durable.logContext = options.log_context;
    }
    durable.product.assign(options.product ? options.product : "", options.product_size);
    durable.store.assign(options.store ? options.store : "", options.store_size);
    // The product's name meets its rule here, before the store is opened,
    // and only here on the start's path: OpenDurableSettingsOf takes it as
    // checked.
    const std::string productFault = App::ProductNameFault(durable.product);
    if (!productFault.empty()) throw BadArgument(std::string(function) + ": " + productFault);
    if (!App::IsUtf8(durable.store, false)) {
        throw BadArgument(std::string(function) + ": the store must be UTF-8 without NUL");
    }
    if (options.busy_timeout_ms != 0) {
        durable.open.busyTimeout = std::chrono::milliseconds(options.busy_timeout_ms);
    }
    return durable;
}

// An installation's arguments, checked before anything is recorded: the
// options and the time to record (empty: now).
std::pair<DurableOptions, std::string> installationOf(const kestrin_options* options,
                                                      const char* date_time, size_t date_time_size,
                                                      const char* function) {
    requireArgument(options, "options", function);
    if (!date_time && date_time_size != 0) {
        throw NullArgument(std::string(function) + ": date_time is null with a non-zero size");
    }
    DurableOptions durable = durableOptionsOf(*options, function);
    refuseInLogCallback(function);
    return {std::move(durable), date_time ? std::string(date_time, date_time_size) : std::string()};
}

// A copy of a product's store to or from `file`: its arguments checked
// before the store is opened, as for every other call on the store; the
// options and the file's path.
std::pair<DurableOptions, std::string> copyOfStore(const kestrin_options* options, const char* file,
                                                   size_t file_size, const char* function) {
    requireArgument(options, "options", function);
    requireArgument(file, "file", function);
    std::string path = pathOf(file, file_size, function, "file", "file");
    if (path.empty()) throw BadArgument(std::string(function) + ": file is empty");
    DurableOptions durable = durableOptionsOf(*options, function);
    refuseInLogCallback(function);
    return {std::move(durable), std::move(path)};
}

}  // namespace

extern "C" {

kestrin_status KESTRIN_CALL kestrin_text_set(kestrin_text* text, const char* data, size_t size) {
    if (!text) return fail(KESTRIN_NULL_ARGUMENT, "kestrin_text_set: text is null");
    if (!data && size != 0) {
        return fail(KESTRIN_NULL_ARGUMENT, "kestrin_text_set: data is null with a non-zero size");
    }
    return guarded([&] { text->bytes.assign(data ? data : "", size); });
}

kestrin_status KESTRIN_CALL kestrin_decide_launch(const kestrin_settings_store* product,
                                                  const kestrin_settings_store* application,
                                                  const kestrin_version* version,
                                                  const kestrin_clock* clock,
                                                  kestrin_launch_result* result) {
    return guarded([&] {
        requireArgument(product, "product");
        requireArgument(application, "application");
        requireArgument(version, "version");
        requireArgument(clock, "clock");
        requireArgument(result, "result");
        for (const auto& [table, name] :
             {std::pair{product, "product"}, std::pair{application, "application"}}) {
            requireCallback(table->get_string, name, "get_string");
            requireCallback(table->get_int, name, "get_int");
            requireCallback(table->set_string, name, "set_string");
            requireCallback(table->set_int, name, "set_int");
        }
        requireCallback(clock->now, "clock", "now");
        refuseInLogCallback("kestrin_decide_launch");
        // The record reaches the callback as the call returns, after every
        // call into the host's stores and clock.
        const C::CallLogRoute callLog(nullptr, nullptr);

        // The processor keeps none of its services past its construction,
        // so they live on this frame, handed over without owners: a start
        // through the C interface allocates nothing for them.
        CallbackStore productStore(*product, "product store");
        CallbackStore applicationStore(*application, "application store");
        App::VersionCustomizationManager customization(
            versionOf(*version, "kestrin_decide_launch"));
        CallbackClock callbackClock(*clock);
        const App::LaunchTypeProcessor launch(
            unowned<App::IProductSettingsManager>(productStore),
            unowned<App::IApplicationSettingsManager>(applicationStore),
            unowned<App::ICustomizationManager>(customization),
            unowned<Time::ISystemClock>(callbackClock));

        *result = kestrin_launch_result{
            static_cast<std::int32_t>(launch.getProductLaunchType()),
            static_cast<std::int32_t>(launch.getApplicationLaunchType()),
            launch.isFirstProductLaunch() ? 1 : 0,
            launch.isFirstApplicationLaunch() ? 1 : 0,
        };
    });
}

kestrin_status KESTRIN_CALL kestrin_start(const kestrin_options* options, const char* application,
                                          size_t application_size, const kestrin_version* version,
                                          kestrin_start_result* result) {
    return guarded([&] {
        requireArgument(options, "options", "kestrin_start");
        requireArgument(application, "application", "kestrin_start");
        requireArgument(version, "version", "kestrin_start");
        requireArgument(result, "result", "kestrin_start");
        checkStartResultSize(*result, "kestrin_start");
        const Core::Version running = versionOf(*version, "kestrin_start");
        const std::string name(application, application_size);
        // Checked before the store is opened, and not again by the start.
        const std::string nameFault = App::ApplicationNameFault(name);
        if (!nameFault.empty()) throw BadArgument("kestrin_start: " + nameFault);
        const DurableOptions durable = durableOptionsOf(*options, "kestrin_start");
        refuseInLogCallback("kestrin_start");

        const C::CallLogRoute callLog(durable.log, durable.logContext);
        const auto settings =
            App::OpenDurableSettingsOf(durable.product, durable.store, durable.open);
        App::StartOptions startOptions;
        startOptions.installationFile = durable.installationFile;
        kestrin_start_result filled{};
        App::StartApplicationOf(
            *settings, name, running,
            [&](const App::StartResult& started) {
                filled = C::StartResultFields(started);
                if (durable.deliver && durable.deliver(durable.deliverContext, &filled) != 0) {
                    throw CallbackFailure(
                        "kestrin_start: deliver failed; nothing of the start was recorded");
                }
            },
            startOptions);
        // This header's struct alone: a newer host's finds nothing written
        // past it.
        std::memcpy(result, &filled, sizeof filled);
    });
}

kestrin_status KESTRIN_CALL kestrin_install(const kestrin_options* options, const char* date_time,
                                            size_t date_time_size) {
    return guarded([&] {
        const auto [durable, dateTime] =
            installationOf(options, date_time, date_time_size, "kestrin_install");
        const C::CallLogRoute callLog(durable.log, durable.logContext);
        const auto settings =
            App::OpenDurableSettingsOf(durable.product, durable.store, durable.open);
        App::recordInstallation(*settings, dateTime);
    });
}

kestrin_status KESTRIN_CALL kestrin_reset_launch_counts(const kestrin_options* options) {
    return guarded([&] {
        requireArgument(options, "options", "kestrin_reset_launch_counts");
        const DurableOptions durable = durableOptionsOf(*options, "kestrin_reset_launch_counts");
        refuseInLogCallback("kestrin_reset_launch_counts");
        const C::CallLogRoute callLog(durable.log, durable.logContext);
        const auto settings =
            App::OpenDurableSettingsOf(durable.product, durable.store, durable.open);
        App::resetLaunchCounts(*settings);
    });
}

kestrin_status KESTRIN_CALL kestrin_backup(const kestrin_options* options, const char* file,
                                           size_t file_size) {
    return guarded([&] {
        const auto [durable, path] = copyOfStore(options, file, file_size, "kestrin_backup");
        const C::CallLogRoute callLog(durable.log, durable.logContext);
        App::backupDurableSettings(durable.product, durable.store, path, durable.open);
    });
}

kestrin_status KESTRIN_CALL kestrin_restore(const kestrin_options* options, const char* file,
                                            size_t file_size) {
    return guarded([&] {
        const auto [durable, path] = copyOfStore(options, file, file_size, "kestrin_restore");
        const C::CallLogRoute callLog(durable.log, durable.logContext);
        App::restoreDurableSettings(durable.product, durable.store, path, durable.open);
    });
}

kestrin_status KESTRIN_CALL kestrin_install_machine(const kestrin_options* options,
                                                    const char* date_time, size_t date_time_size) {
    return guarded([&] {
        const auto [durable, dateTime] =
            installationOf(options, date_time, date_time_size, "kestrin_install_machine");
        const C::CallLogRoute callLog(durable.log, durable.logContext);
        App::recordMachineInstallation(durable.product, dateTime);
    });
}

const char* KESTRIN_CALL kestrin_last_error(void) { return C::threadState().lastError; }

const char* KESTRIN_CALL kestrin_launch_type_text(int32_t launch_type) {
    clearLastError();
    return App::LaunchTypeText(static_cast<App::LaunchType>(launch_type));
}

kestrin_status KESTRIN_CALL kestrin_check_name(int32_t kind, const char* name, size_t name_size) {
    return guarded([&] {
        if (!name && name_size != 0) {
            throw NullArgument("kestrin_check_name: name is null with a non-zero size");
        }
        const std::string text(name ? name : "", name_size);
        std::string fault;
        if (kind == KESTRIN_NAME_PRODUCT) {
            fault = App::ProductNameFault(text);
        } else if (kind == KESTRIN_NAME_APPLICATION) {
            fault = App::ApplicationNameFault(text);
        } else {
            fault =
                "the kind is " + std::to_string(kind) + ", not one of the KESTRIN_NAME_ constants";
        }
        if (!fault.empty()) throw BadArgument("kestrin_check_name: " + fault);
    });
}

kestrin_status KESTRIN_CALL kestrin_parse_version(const char* text, size_t text_size,
                                                  kestrin_version* version) {
    return guarded([&] {
        requireArgument(version, "version", "kestrin_parse_version");
        if (!text && text_size != 0) {
            throw NullArgument("kestrin_parse_version: text is null with a non-zero size");
        }
        const auto parsed = App::ParseVersionText(std::string(text ? text : "", text_size));
        if (!parsed) {
            throw BadArgument(std::string("kestrin_parse_version: the text is not a version: ") +
                              App::kVersionTextRule);
        }
        kestrin_version made{};
        made.count = static_cast<std::uint32_t>(parsed->size());
        for (std::uint32_t index = 0; index < made.count; ++index) {
            made.components[index] = parsed->component(index);
        }
        *version = made;
    });
}

kestrin_status KESTRIN_CALL kestrin_start_json(const kestrin_start_result* result, char* line,
                                               size_t line_size, size_t* length) {
    return guarded([&] {
        requireArgument(result, "result", "kestrin_start_json");
        if (!line && line_size != 0) {
            throw NullArgument("kestrin_start_json: line is null with a non-zero size");
        }
        checkStartResultSize(*result, "kestrin_start_json");
        const std::string json = App::StartResultJson(C::StartResultOf(*result));
        if (length) *length = json.size();
        if (line_size <= json.size()) {
            throw BadArgument("kestrin_start_json: the line is " + std::to_string(json.size()) +
                              " bytes, and line_size " + std::to_string(line_size) +
                              " leaves no room for it and its NUL");
        }
        std::memcpy(line, json.c_str(), json.size() + 1);
    });
}

kestrin_status KESTRIN_CALL kestrin_utc_timestamp(char* text, size_t text_size) {
    return guarded([&] {
        requireArgument(text, "text", "kestrin_utc_timestamp");
        const std::string now = App::UtcTimestamp();
        if (text_size <= now.size()) {
            throw BadArgument("kestrin_utc_timestamp: the time is " + std::to_string(now.size()) +
                              " bytes, and text_size " + std::to_string(text_size) +
                              " leaves no room for it and its NUL");
        }
        std::memcpy(text, now.c_str(), now.size() + 1);
    });
}

kestrin_status KESTRIN_CALL kestrin_set_log_callback(kestrin_log_callback callback, void* context) {
    return guarded([&] {
        refuseInLogCallback("kestrin_set_log_callback");
        C::logRoute().set(callback, context);
    });
}

// The numbers come from the project's version at build time, so that the
// library can tell a host that loaded it which build it is.
#define KESTRIN_TEXT_OF(number) #number
#define KESTRIN_VERSION_TEXT(major, minor, patch) \
    KESTRIN_TEXT_OF(major) "." KESTRIN_TEXT_OF(minor) "." KESTRIN_TEXT_OF(patch)

const char* KESTRIN_CALL kestrin_library_version(int32_t* major, int32_t* minor, int32_t* patch) {
    clearLastError();
    if (major) *major = KESTRIN_LIBRARY_VERSION_MAJOR;
    if (minor) *minor = KESTRIN_LIBRARY_VERSION_MINOR;
    if (patch) *patch = KESTRIN_LIBRARY_VERSION_PATCH;
    return KESTRIN_VERSION_TEXT(KESTRIN_LIBRARY_VERSION_MAJOR, KESTRIN_LIBRARY_VERSION_MINOR,
                                KESTRIN_LIBRARY_VERSION_PATCH);
}

}  // extern "C"
