// The log route's life: its sink added to glog once, and at unload taken
// out again, except in a child of fork(), whose exit must not wait for
// glog's sink lock.
#include "LogRoute.h"

#include <utility>

namespace Kestrin::C {
namespace {

// At namespace scope, so that it is taken apart when the library is
// unloaded.
LogRoute gLogRoute;

}  // namespace

LogRoute& logRoute() { return gLogRoute; }

LogRoute::~LogRoute() {
    if (!sink_) return;
    if (InChildOfFork()) {
        // A thread of the parent may have held glog's sink lock at the fork:
        // the sink stays in glog's list, silent, and is never freed.
        sink_->replace(nullptr, nullptr);
        (void)sink_.release();
        return;
    }
    // glog outlives this library; it must not call into a sink that is
    // gone.
    google::RemoveLogSink(sink_.get());
}

void LogRoute::set(kestrin_log_callback callback, void* context) {
    std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
    if (!InChildOfFork()) lock.lock();
    if (!sink_ && !callback) return;
    sinkLocked().replace(callback, context);
}

void LogRoute::ensureSink() {
    std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
    if (!InChildOfFork()) lock.lock();
    sinkLocked();
}

void LogRoute::handOn(google::LogSeverity severity, const char* message, std::size_t size) {
    CallbackSink* sink = nullptr;
    {
        std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
        if (!InChildOfFork()) lock.lock();
        sink = sink_.get();
    }
    // Made once and kept until the library is unloaded: no lock to hold
    // while the host's code runs.
    if (sink) sink->handOn(severity, message, size);
}

CallbackSink& LogRoute::sinkLocked() {
    if (!sink_) {
        auto made = std::make_unique<CallbackSink>();
        google::AddLogSink(made.get());
        sink_ = std::move(made);
    }
    return *sink_;
}

}  // namespace Kestrin::C
