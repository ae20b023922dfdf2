// Each thread's state: a thread-local on POSIX systems, a TLS slot that DllMain
// frees on Windows.
#include "ThreadState.h"

#if defined(_WIN32)
#include <windows.h>

#include <new>
#endif

namespace Kestrin::C {

#if defined(_WIN32)
namespace {

// One slot for the library's life. Each thread's state is freed when the
// thread leaves (DllMain below); a thread that outlives the library keeps
// only a pointer in a slot that no one reads again.
const DWORD slot = TlsAlloc();

// For a thread whose state cannot be allocated: shared, but never null.
ThreadState fallback;

}  // namespace

ThreadState& threadState() noexcept {
    if (slot == TLS_OUT_OF_INDEXES) return fallback;
    auto* state = static_cast<ThreadState*>(TlsGetValue(slot));
    if (!state) {
        state = new (std::nothrow) ThreadState();
        if (!state || !TlsSetValue(slot, state)) {
            delete state;
            return fallback;
        }
    }
    return *state;
}

}  // namespace Kestrin::C

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    using Kestrin::C::ThreadState;
    if (Kestrin::C::slot == TLS_OUT_OF_INDEXES) return TRUE;
    if (reason == DLL_THREAD_DETACH || reason == DLL_PROCESS_DETACH) {
        delete static_cast<ThreadState*>(TlsGetValue(Kestrin::C::slot));
        TlsSetValue(Kestrin::C::slot, nullptr);
    }
    if (reason == DLL_PROCESS_DETACH) TlsFree(Kestrin::C::slot);
    return TRUE;
}

#else

// Trivially destructible: nothing runs at a thread's exit.
ThreadState& threadState() noexcept {
    static thread_local ThreadState state;
    return state;
}

}  // namespace Kestrin::C

#endif
