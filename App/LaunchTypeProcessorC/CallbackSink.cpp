// The log callbacks' sink: a record of a thread inside a call goes to the
// call's route, any other to the process's callback, under a lock that no
// child of fork() takes.
#include "CallbackSink.h"

#include <cstdint>
#include <mutex>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "CallLogRoute.h"

namespace Kestrin::C {
namespace {

#if !defined(_WIN32)
const pid_t gLoadedIn = ::getpid();
#endif

}  // namespace

void callLogCallback(ThreadState& state, kestrin_log_callback callback, void* context,
                     google::LogSeverity severity, const char* message, std::size_t size) {
    const bool outer = state.inLogCallback;
    state.inLogCallback = true;
    callback(context, static_cast<std::int32_t>(severity), message, size);
    state.inLogCallback = outer;
}

#if defined(_WIN32)
bool InChildOfFork() { return false; }
#else
bool InChildOfFork() { return ::getpid() != gLoadedIn; }
#endif

void CallbackSink::send(google::LogSeverity severity, const char*, const char*, int,
                        const google::LogMessageTime&, const char* message, std::size_t size) {
    ThreadState& state = threadState();
    // A call's route is this thread's alone: no lock.
    if (state.callRoute) {
        state.callRoute->keep(severity, message, size);
        return;
    }
    handOn(severity, message, size);
}

void CallbackSink::handOn(google::LogSeverity severity, const char* message, std::size_t size) {
    ThreadState& state = threadState();
    // In a child, nothing but this thread runs: no lock to take, and the
    // parent's threads may have left this one held.
    std::shared_lock<std::shared_mutex> lock(mutex_, std::defer_lock);
    if (!InChildOfFork()) lock.lock();
    if (callback_) callLogCallback(state, callback_, context_, severity, message, size);
}

void CallbackSink::replace(kestrin_log_callback callback, void* context) {
    std::unique_lock<std::shared_mutex> lock(mutex_, std::defer_lock);
    if (!InChildOfFork()) lock.lock();
    callback_ = callback;
    context_ = context;
}

}  // namespace Kestrin::C
