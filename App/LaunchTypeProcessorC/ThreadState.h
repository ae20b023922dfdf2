#pragma once

// What the C interface keeps for each thread, held so that no code of the
// library runs at a thread's exit, when the host may have unloaded it.

#include <cstddef>

namespace Kestrin::C {

class CallLogRoute;

// What the C interface keeps per thread: the last failure's message and,
// for a refused store, its reason (a static text, "" for every other
// outcome); whether the thread is inside the host's log callback, and the
// log route of the call that the thread is in.
struct ThreadState {
    static constexpr std::size_t kMessageSize = 1024;
    char lastError[kMessageSize] = "";
    const char* lastErrorReason = "";
    bool inLogCallback = false;
    CallLogRoute* callRoute = nullptr;
};

// This thread's state; never null. Plain data only, and on Windows not a
// compiler-made thread-local: those can leave code of this library to run at
// a thread's exit, after the host has freed the library.
ThreadState& threadState() noexcept;

}  // namespace Kestrin::C
