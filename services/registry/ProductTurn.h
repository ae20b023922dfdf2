#pragma once

// The product's turn: one start at a time across every process and thread
// that opens the product's key, so that concurrent starts take turns.

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "RegistryKey.h"

namespace Kestrin::App::Registry {

// What a turn is taken on: a named mutex that follows the product's key, and,
// since a Windows mutex lets its owning thread take it again and again, a
// turn within the process that every ProductSettings of the product shares.
class ProductTurnLock {
public:
    ProductTurnLock(const ParsedKey& key, std::string location,
                    std::chrono::milliseconds busyTimeout);
    ~ProductTurnLock();
    ProductTurnLock(const ProductTurnLock&) = delete;
    ProductTurnLock& operator=(const ProductTurnLock&) = delete;

    // Within the process: a flag under a mutex.
    struct ProcessTurn {
        std::mutex mutex;
        std::condition_variable freed;
        bool held = false;
    };

private:
    friend class ProductTurn;
    std::string location_;
    std::chrono::milliseconds busyTimeout_;
    HANDLE mutex_ = nullptr;
    std::shared_ptr<ProcessTurn> processTurn_;
};

// Holds the product's turn from construction to destruction, which must be
// on the same thread: a Windows mutex is released by the thread that owns
// it. Waits up to the busy timeout, then throws StoreError (Busy). The turn
// is the product's, not the thread's: a thread that holds it through one
// settings of the product and asks again through another waits like anyone
// else, as a start nested in a start does on every store. A second
// transaction through the same settings is refused before it comes here.
class ProductTurn {
public:
    explicit ProductTurn(ProductTurnLock& lock);
    ~ProductTurn();
    ProductTurn(const ProductTurn&) = delete;
    ProductTurn& operator=(const ProductTurn&) = delete;

private:
    [[noreturn]] void busy() const;
    void leaveProcessTurn();

    ProductTurnLock& lock_;
};

// The mutex's name: mutex names take no backslash after the namespace, so
// the folded canonical key is hashed (64-bit FNV-1a). A collision would only
// make two products take turns together.
std::wstring productMutexName(const ParsedKey& key);

}  // namespace Kestrin::App::Registry
