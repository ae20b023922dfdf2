#pragma once

// The opening of a product's key, and the state that one open product shares
// with its transactions.

#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <kestrin/services/OpenOptions.h>

#include "RegistryHandle.h"
#include "RegistryProductLock.h"

namespace Kestrin::App::Registry {

class TransactionState;

// What a product's settings and its transactions share: the key, the lock,
// and the transaction that is open, so that a listing on its thread sees
// what it has written.
struct OpenProduct {
    OpenProduct(const std::string& location, const ParsedKey& parsed, const OpenOptions& options)
        : keys(location, parsed, options), productLock(parsed, location, options.busyTimeout) {}

    ProductKeys keys;
    ProductLock productLock;

    std::mutex openMutex;
    std::weak_ptr<TransactionState> openTransaction;
    std::thread::id openThread;
};

// Opens the product at `key` (RegistryProductSettings::open says how) and,
// unless read-only, finishes a start that a killed process left recorded.
std::shared_ptr<OpenProduct> openProduct(const std::string& key, const OpenOptions& options);

}  // namespace Kestrin::App::Registry
