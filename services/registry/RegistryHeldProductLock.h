#pragma once

// The product's lock held by one thread for one start, from construction to
// destruction.

#include <chrono>

#include "RegistryProductLock.h"

namespace Kestrin::App::Registry {

// Holds the product's lock from construction to destruction, which must be
// on the same thread: a Windows mutex is released by the thread that owns
// it. Waits up to the busy timeout, then throws StoreError (Busy). A thread
// that holds the lock and asks again, through any settings of the product
// (a start nested in a start), would wait for itself: it is refused at once
// (NestedStart).
class HeldProductLock {
public:
    explicit HeldProductLock(ProductLock& lock);
    ~HeldProductLock();
    HeldProductLock(const HeldProductLock&) = delete;
    HeldProductLock& operator=(const HeldProductLock&) = delete;

private:
    [[noreturn]] void busy() const;
    void releaseProcessPart();

    ProductLock& lock_;
    // When the wait began, so that a busy message says how long it was.
    std::chrono::steady_clock::time_point began_ = std::chrono::steady_clock::now();
};

}  // namespace Kestrin::App::Registry
