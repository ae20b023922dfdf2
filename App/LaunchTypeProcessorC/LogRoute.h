#pragma once

// The host's log callbacks beside glog's own destinations: one sink, added
// to glog once and taken out only when the library is unloaded. glog's
// flags are the host's: nothing here changes them.

#include <memory>
#include <mutex>

#include <kestrin/launch_type_processor.h>

#include "CallbackSink.h"

namespace Kestrin::C {

class LogRoute {
public:
    LogRoute() = default;
    ~LogRoute();
    LogRoute(const LogRoute&) = delete;
    LogRoute& operator=(const LogRoute&) = delete;

    // The process's callback (null: none).
    void set(kestrin_log_callback callback, void* context);
    // The sink in glog's list, for a call that brings a callback of its own.
    void ensureSink();
    // One record to the process's callback, if there is one.
    void handOn(google::LogSeverity severity, const char* message, std::size_t size);

private:
    CallbackSink& sinkLocked();

    std::mutex mutex_;
    std::unique_ptr<CallbackSink> sink_;
};

// The library's one route, made when the library is loaded and taken apart
// when it is unloaded, before glog.
LogRoute& logRoute();

}  // namespace Kestrin::C
