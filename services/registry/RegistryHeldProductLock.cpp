// Taking the product's lock: the part within the process first, refusing the
// thread that holds it already, then the named mutex, each within the busy
// timeout.
#include "RegistryHeldProductLock.h"

#include <algorithm>

#include <kestrin/services/StoreError.h>

#include "RegistryFailure.h"

namespace Kestrin::App::Registry {

HeldProductLock::HeldProductLock(ProductLock& lock) : lock_(lock) {
    const auto deadline = began_ + lock.busyTimeout_;
    ProductLock::ProcessPart& processPart = *lock.processPart_;
    {
        std::unique_lock<std::mutex> guard(processPart.mutex);
        if (processPart.held && processPart.holder == std::this_thread::get_id()) {
            throw StoreError::nestedStart(lock.location_);
        }
        if (!processPart.freed.wait_until(guard, deadline, [&] { return !processPart.held; })) {
            busy();
        }
        processPart.held = true;
        processPart.holder = std::this_thread::get_id();
    }
    // One wait takes at most INFINITE - 1 ms, as INFINITE itself never times
    // out: a longer timeout is waited in several.
    DWORD waited = WAIT_TIMEOUT;
    for (bool first = true; waited == WAIT_TIMEOUT; first = false) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (!first && left.count() <= 0) break;
        waited = WaitForSingleObject(
            lock.mutex_, static_cast<DWORD>(std::clamp<long long>(left.count(), 0, INFINITE - 1)));
    }
    // An abandoned mutex is ours all the same; its owner's unfinished start,
    // if any, is in its record.
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return;
    const DWORD error = GetLastError();
    releaseProcessPart();
    if (waited == WAIT_TIMEOUT) busy();
    failWithCode(static_cast<LONG>(error), lock.location_, "", "cannot take the product's turn");
}

HeldProductLock::~HeldProductLock() {
    ReleaseMutex(lock_.mutex_);
    releaseProcessPart();
}

void HeldProductLock::busy() const {
    fail(StoreError::Reason::Busy, lock_.location_, "",
         "another process holds the product (waited " +
             std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - began_)
                                .count()) +
             " ms)");
}

void HeldProductLock::releaseProcessPart() {
    ProductLock::ProcessPart& processPart = *lock_.processPart_;
    {
        std::lock_guard<std::mutex> guard(processPart.mutex);
        processPart.held = false;
        processPart.holder = std::thread::id();
    }
    processPart.freed.notify_all();
}

}  // namespace Kestrin::App::Registry
