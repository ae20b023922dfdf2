#pragma once

// The product's turn: one start at a time across every process and thread
// that opens the product's key, so that concurrent starts take turns.

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "RegistryHandle.h"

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

    // Within the process: a flag under a mutex, and the thread that holds
    // the turn.
    struct ProcessTurn {
        std::mutex mutex;
        std::condition_variable freed;
        bool held = false;
        std::thread::id holder;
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
// it. Waits up to the busy timeout, then throws StoreError (Busy). A thread
// that holds the turn and asks again, through any settings of the product
// (a start nested in a start), would wait for itself: it is refused at once
// (NestedStart).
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
    // When the wait began, so that a busy message says how long it was.
    std::chrono::steady_clock::time_point began_ = std::chrono::steady_clock::now();
};

// The mutex's name: mutex names take no backslash after the namespace, so
// the folded canonical key is hashed (64-bit FNV-1a). A collision would only
// make two products take turns together.
std::wstring productMutexName(const ParsedKey& key);

}  // namespace Kestrin::App::Registry
