// This process's writer locks by file identity, under one mutex (a child of
// fork() starts with a table of its own).
#include "FileWriterLock.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include <kestrin/services/StoreError.h>

namespace Kestrin::App::Sqlite {

struct FileWriterLocks {
    std::mutex mutex;
    // One for every file: writers are few, and waiters check their own file.
    std::condition_variable freed;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::thread::id> holders;
};

namespace {

// Replaced, never reset, in a child: the parent's threads that waited on
// its condition variable are not in the child, and signalling one that
// counts them would wait for them. The parent's table is left as it is.
FileWriterLocks* gLocks = new FileWriterLocks;

std::pair<std::uint64_t, std::uint64_t> keyOf(const FileTrust::FileIdentity& file) {
    return {file.device, file.inode};
}

}  // namespace

void refuseNestedStart(const std::string& path) { throw StoreError::nestedStart(path); }

FileWriterLock::FileWriterLock(const FileTrust::FileIdentity& file, const std::string& path,
                               std::chrono::milliseconds timeout)
    : locks_(gLocks), file_(file) {
    const auto self = std::this_thread::get_id();
    const auto key = keyOf(file);
    std::unique_lock<std::mutex> lock(locks_->mutex);
    const auto held = locks_->holders.find(key);
    if (held != locks_->holders.end() && held->second == self) refuseNestedStart(path);
    const bool free =
        locks_->freed.wait_for(lock, timeout, [&] { return locks_->holders.count(key) == 0; });
    if (!free) {
        throw StoreError(StoreError::Reason::Busy, path,
                         "another thread holds the database (waited " +
                             std::to_string(timeout.count()) + " ms)");
    }
    locks_->holders.emplace(key, self);
}

FileWriterLock::~FileWriterLock() {
    // A lock that a child inherited is its parent's table's, which no one
    // in the child reads.
    if (locks_ != gLocks) return;
    {
        const std::lock_guard<std::mutex> lock(locks_->mutex);
        locks_->holders.erase(keyOf(file_));
    }
    locks_->freed.notify_all();
}

void holdFileWriterLocksForFork() { gLocks->mutex.lock(); }

void releaseFileWriterLocksInParent() { gLocks->mutex.unlock(); }

void resetFileWriterLocksInChild() { gLocks = new FileWriterLocks; }

}  // namespace Kestrin::App::Sqlite
