#pragma once

// How a durable store is opened, and the busy timeout's default and bounds,
// shared by every store and every client.

#include <algorithm>
#include <chrono>

namespace Kestrin::App {

// How long an operation of a durable store waits, unless told otherwise, for
// a store that another process holds.
inline constexpr std::chrono::milliseconds kDefaultBusyTimeout{30000};

// The longest wait that a store keeps as asked: a hundred years, far beyond
// any wait anyone means and far within the steady clock's range, so that no
// deadline overflows. The C interface and Python take up to 0xFFFFFFFF ms,
// which every store waits in full, never cast to a type that would turn it
// negative or into "forever".
inline constexpr std::chrono::milliseconds kLongestBusyTimeout = std::chrono::hours(24 * 365 * 100);

// `timeout` as a store waits it: longer ones wait kLongestBusyTimeout,
// negative ones not at all.
inline std::chrono::milliseconds boundedBusyTimeout(std::chrono::milliseconds timeout) {
    return std::clamp(timeout, std::chrono::milliseconds(0), kLongestBusyTimeout);
}

// How a durable store is opened.
struct OpenOptions {
    enum class Missing { Create, Fail };
    enum class Access { ReadWrite, ReadOnly };

    // A missing store is created (with the folders or keys above it) or
    // refused with StoreError::Reason::NotFound.
    Missing missing = Missing::Create;
    // ReadOnly never writes anything, not even to finish what a killed
    // process left: it serves a store that this process may only read,
    // another user's or one on a read-only medium. Every write throws.
    Access access = Access::ReadWrite;
    // How long a transaction, or an open that must wait for one, waits for
    // another process's turn.
    std::chrono::milliseconds busyTimeout = kDefaultBusyTimeout;
};

}  // namespace Kestrin::App
