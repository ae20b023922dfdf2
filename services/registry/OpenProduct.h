#pragma once

// The state that one open product shares with its transactions.

#include <memory>
#include <mutex>
#include <thread>

#include "ProductTurn.h"
#include "RegistryKey.h"

namespace Kestrin::App::Registry {

class TransactionState;

// What a product's settings and its transactions share: the key, the turn,
// and the transaction that is open, so that a listing on its thread sees
// what it has written.
struct OpenProduct {
    OpenProduct(const std::string& location, const ParsedKey& parsed, const OpenOptions& options)
        : keys(location, parsed, options), turnLock(parsed, location, options.busyTimeout) {}

    ProductKeys keys;
    ProductTurnLock turnLock;

    std::mutex openMutex;
    std::weak_ptr<TransactionState> openTransaction;
    std::thread::id openThread;
};

}  // namespace Kestrin::App::Registry
