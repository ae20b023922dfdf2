// The write turns of this process's threads, by file identity, under one
// mutex; a child of fork() starts with a table of its own.
#include "WriteTurn.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>

#include <kestrin/services/StoreError.h>

namespace Kestrin::App::Sqlite {

struct WriteTurns {
    std::mutex mutex;
    // One for every file: turns are few, and waiters check their own file.
    std::condition_variable freed;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::thread::id> holders;
};

namespace {

// Replaced, never reset, in a child: the parent's threads that waited on
// its condition variable are not in the child, and signalling one that
// counts them would wait for them. The parent's table is left as it is.
WriteTurns* gTurns = new WriteTurns;

std::pair<std::uint64_t, std::uint64_t> keyOf(const FileIdentity& file) {
    return {file.device, file.inode};
}

}  // namespace

void refuseNestedStart(const std::string& path) { throw StoreError::nestedStart(path); }

WriteTurn::WriteTurn(const FileIdentity& file, const std::string& path,
                     std::chrono::milliseconds timeout)
    : turns_(gTurns), file_(file) {
    const auto self = std::this_thread::get_id();
    const auto key = keyOf(file);
    std::unique_lock<std::mutex> lock(turns_->mutex);
    const auto held = turns_->holders.find(key);
    if (held != turns_->holders.end() && held->second == self) refuseNestedStart(path);
    const bool free =
        turns_->freed.wait_for(lock, timeout, [&] { return turns_->holders.count(key) == 0; });
    if (!free) {
        throw StoreError(StoreError::Reason::Busy, path,
                         "another thread holds the database (waited " +
                             std::to_string(timeout.count()) + " ms)");
    }
    turns_->holders.emplace(key, self);
}

WriteTurn::~WriteTurn() {
    // A turn that a child inherited is its parent's table's, which no one
    // in the child reads.
    if (turns_ != gTurns) return;
    {
        const std::lock_guard<std::mutex> lock(turns_->mutex);
        turns_->holders.erase(keyOf(file_));
    }
    turns_->freed.notify_all();
}

void holdWriteTurnsForFork() { gTurns->mutex.lock(); }

void releaseWriteTurnsInParent() { gTurns->mutex.unlock(); }

void resetWriteTurnsInChild() { gTurns = new WriteTurns; }

}  // namespace Kestrin::App::Sqlite
