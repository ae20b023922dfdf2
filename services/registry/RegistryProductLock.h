#pragma once

// The product's lock: one start at a time across every process and thread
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

// The product's lock, which HeldProductLock takes: a named mutex that
// follows the product's key, and, since a Windows mutex lets its owning
// thread take it again and again, a part within the process that every
// ProductSettings of the product shares.
class ProductLock {
public:
    ProductLock(const ParsedKey& key, std::string location, std::chrono::milliseconds busyTimeout);
    ~ProductLock();
    ProductLock(const ProductLock&) = delete;
    ProductLock& operator=(const ProductLock&) = delete;

    // Within the process: a flag under a mutex, and the thread that holds
    // the lock.
    struct ProcessPart {
        std::mutex mutex;
        std::condition_variable freed;
        bool held = false;
        std::thread::id holder;
    };

private:
    friend class HeldProductLock;
    std::string location_;
    std::chrono::milliseconds busyTimeout_;
    HANDLE mutex_ = nullptr;
    std::shared_ptr<ProcessPart> processPart_;
};

// The mutex's name: mutex names take no backslash after the namespace, so
// the folded canonical key is hashed (64-bit FNV-1a). A collision would only
// make two products take turns together.
std::wstring productMutexName(const ParsedKey& key);

}  // namespace Kestrin::App::Registry
