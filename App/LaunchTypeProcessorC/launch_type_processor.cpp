#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include <glog/logging.h>

#include <kestrin/LaunchTypeProcessor.h>
#include <kestrin/host/ICustomizationManager.h>
#include <kestrin/host/ISettingsManager.h>
#include <kestrin/host/ISystemClock.h>
#include <kestrin/host/Version.h>
#include <kestrin/launch_type_processor.h>
#include <kestrin/services/VersionCustomizationManager.h>

// The library's own storage behind the opaque handle: callbacks only ever
// see a pointer to it, so the bytes never leave the library's allocator.
struct kestrin_text {
    std::string bytes;
};

namespace {

using namespace Kestrin;

// Per thread, so that concurrent starts on different threads each read their
// own failure.
thread_local std::string lastError;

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

void requireArgument(const void* argument, const char* name) {
    if (!argument) throw NullArgument(std::string("kestrin_decide_launch: ") + name + " is null");
}

template <typename Callback>
void requireCallback(Callback callback, const char* table, const char* name) {
    if (!callback) {
        throw NullArgument(std::string("kestrin_decide_launch: ") + table + "->" + name +
                           " is null");
    }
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

// A count above the four components that the struct holds reads as four, as
// Core::Version drops components past its maximum.
Core::Version versionOf(const kestrin_version& version) {
    Core::Version made;
    const std::uint32_t count = version.count < 4 ? version.count : 4;
    for (std::uint32_t index = 0; index < count; ++index) made.push(version.components[index]);
    return made;
}

// Never throws: a message that cannot be stored gives way to one that fits
// in the string's own buffer.
kestrin_status fail(kestrin_status status, const char* message) noexcept {
    try {
        lastError = message;
    } catch (...) {
        lastError = "out of memory";
    }
    return status;
}

// No exception leaves through a C function: each one is mapped to a status
// and its message kept for kestrin_last_error.
template <typename Body>
kestrin_status guarded(Body&& body) noexcept {
    try {
        body();
        lastError.clear();
        return KESTRIN_OK;
    } catch (const NullArgument& failure) {
        return fail(KESTRIN_NULL_ARGUMENT, failure.what());
    } catch (const CallbackFailure& failure) {
        return fail(KESTRIN_CALLBACK_FAILED, failure.what());
    } catch (const std::bad_alloc&) {
        return fail(KESTRIN_INTERNAL_ERROR, "out of memory");
    } catch (const std::exception& failure) {
        return fail(KESTRIN_INTERNAL_ERROR, failure.what());
    } catch (...) {
        return fail(KESTRIN_INTERNAL_ERROR, "unknown failure");
    }
}

// A C host cannot initialise glog, and a record written before
// initialisation comes with glog's warning; a C++ host that initialised it
// keeps its own set-up.
void initialiseLogging() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (google::IsGoogleLoggingInitialized()) return;
        google::InitGoogleLogging("kestrin");
        FLAGS_logtostderr = true;
    });
}

class CallbackSink final : public google::LogSink {
public:
    CallbackSink(kestrin_log_callback callback, void* context)
        : callback_(callback), context_(context) {}

    using google::LogSink::send;
    void send(google::LogSeverity severity, const char*, const char*, int,
              const google::LogMessageTime&, const char* message, size_t size) override {
        callback_(context_, static_cast<std::int32_t>(severity), message, size);
    }

private:
    const kestrin_log_callback callback_;
    void* const context_;
};

// Where glog's records go while a host's callback receives them. glog's
// console output is switched off through its flags, which are saved and
// given back when the callback is reset.
class LogRoute {
public:
    ~LogRoute() {
        // glog outlives this library; it must not call into a sink that is
        // gone.
        if (sink_) google::RemoveLogSink(sink_.get());
    }

    void set(kestrin_log_callback callback, void* context) {
        // Made before anything changes, so that a failure leaves the route
        // as it was.
        std::unique_ptr<CallbackSink> replacement;
        if (callback) replacement = std::make_unique<CallbackSink>(callback, context);

        std::lock_guard<std::mutex> lock(mutex_);
        // Added before the old one leaves and the console is given back
        // before the last one leaves, so that no record is lost in between.
        if (replacement) google::AddLogSink(replacement.get());
        if (!sink_ && replacement) silenceConsole();
        if (sink_ && !replacement) restoreConsole();
        if (sink_) google::RemoveLogSink(sink_.get());
        sink_ = std::move(replacement);
    }

private:
    void silenceConsole() {
        savedLogToStderr_ = FLAGS_logtostderr;
        savedLogToStdout_ = FLAGS_logtostdout;
        savedAlsoLogToStderr_ = FLAGS_alsologtostderr;
        savedStderrThreshold_ = FLAGS_stderrthreshold;
        if (FLAGS_logtostderr || FLAGS_logtostdout) {
            // glog writes log files whenever it does not write to a console;
            // a host that had it on the console had no files, and gets none.
            // The file destinations stay off after the reset, unused while
            // the console flag is given back.
            for (int severity = google::GLOG_INFO; severity < google::NUM_SEVERITIES; ++severity) {
                google::SetLogDestination(severity, "");
            }
        }
        // A host that has glog write log files keeps them.
        FLAGS_logtostderr = false;
        FLAGS_logtostdout = false;
        FLAGS_alsologtostderr = false;
        FLAGS_stderrthreshold = google::NUM_SEVERITIES;
    }

    void restoreConsole() {
        FLAGS_logtostderr = savedLogToStderr_;
        FLAGS_logtostdout = savedLogToStdout_;
        FLAGS_alsologtostderr = savedAlsoLogToStderr_;
        FLAGS_stderrthreshold = savedStderrThreshold_;
    }

    std::mutex mutex_;
    std::unique_ptr<CallbackSink> sink_;
    bool savedLogToStderr_ = false;
    bool savedLogToStdout_ = false;
    bool savedAlsoLogToStderr_ = false;
    std::int32_t savedStderrThreshold_ = 0;
};

// At namespace scope, so that it is made when the library is loaded and
// taken apart when it is unloaded, before glog.
LogRoute logRoute;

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

        initialiseLogging();
        const App::LaunchTypeProcessor launch(
            std::make_shared<CallbackStore>(*product, "product store"),
            std::make_shared<CallbackStore>(*application, "application store"),
            std::make_shared<App::VersionCustomizationManager>(versionOf(*version)),
            std::make_shared<CallbackClock>(*clock));

        *result = kestrin_launch_result{
            static_cast<std::int32_t>(launch.getProductLaunchType()),
            static_cast<std::int32_t>(launch.getApplicationLaunchType()),
            launch.isFirstProductLaunch() ? 1 : 0,
            launch.isFirstApplicationLaunch() ? 1 : 0,
        };
    });
}

const char* KESTRIN_CALL kestrin_last_error(void) { return lastError.c_str(); }

const char* KESTRIN_CALL kestrin_launch_type_text(int32_t launch_type) {
    lastError.clear();
    return App::LaunchTypeText(static_cast<App::LaunchType>(launch_type));
}

kestrin_status KESTRIN_CALL kestrin_set_log_callback(kestrin_log_callback callback, void* context) {
    return guarded([&] {
        initialiseLogging();
        logRoute.set(callback, context);
    });
}

}  // extern "C"
