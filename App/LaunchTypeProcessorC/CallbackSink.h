#pragma once

// The host's log callbacks as one glog sink: the process's, which a new one
// replaces inside it, and the route of the call that a thread is in
// (CallLogRoute.h), which keeps the thread's records until the call returns.

#include <cstddef>
#include <shared_mutex>

#include <glog/logging.h>

#include <kestrin/launch_type_processor.h>

#include "ThreadState.h"

namespace Kestrin::C {

// True in a child of fork(): the parent's other threads are gone, and any
// lock that one of them held stays held.
bool InChildOfFork();

// Calls `callback` with one record, on this thread, as inside the callback.
void callLogCallback(ThreadState& state, kestrin_log_callback callback, void* context,
                     google::LogSeverity severity, const char* message, std::size_t size);

// Replacing the callback inside the sink, rather than the sink in glog's
// list, takes none of glog's locks, which a child of fork() may find held
// for good by a thread that its parent had inside glog (the very thread
// that forked, when it forked from inside the callback).
class CallbackSink final : public google::LogSink {
public:
    using google::LogSink::send;
    void send(google::LogSeverity severity, const char* fullFilename, const char* baseFilename,
              int line, const google::LogMessageTime& time, const char* message,
              std::size_t size) override;

    // One record to the process's callback, if there is one.
    void handOn(google::LogSeverity severity, const char* message, std::size_t size);

    // The process's callback (null: none). Once it returns, no thread is in
    // the old callback, nor enters it.
    void replace(kestrin_log_callback callback, void* context);

private:
    std::shared_mutex mutex_;
    kestrin_log_callback callback_ = nullptr;
    void* context_ = nullptr;
};

}  // namespace Kestrin::C
