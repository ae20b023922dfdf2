// The stores that this copy of the store's code holds open, each with the
// process that opened it, so that a child of fork() neither uses one it
// inherited nor opens the same file beside it; and the fork handlers of the
// store's code, in the one order in which their locks may be taken.
#include "ProcessGuard.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include <kestrin/services/ForkGate.h>
#include <kestrin/services/StoreError.h>

#include "FileWriterLock.h"

namespace Kestrin::App::Sqlite {
namespace {

std::mutex gOpenMutex;
std::vector<ProcessGuard*> gOpen;
// This process, kept by the fork handler: every read and write asks, and
// asking the system each time would cost a system call.
std::atomic<pid_t> gProcess{0};

// The gate first: a thread inside it may be opening or closing a store,
// with the list's mutex to take. A thread that opened or closed a store
// while another forked would leave the child with the list's mutex locked
// for good.
void lockForFork() {
    closeForkGate();
    gOpenMutex.lock();
    holdFileWriterLocksForFork();
}
void unlockInParent() {
    releaseFileWriterLocksInParent();
    gOpenMutex.unlock();
    openForkGateInParent();
}
void unlockInChild() {
    gProcess = ::getpid();
    resetFileWriterLocksInChild();
    gOpenMutex.unlock();
    openForkGateInChild();
}

void registerForkHandlers() {
    static std::once_flag registered;
    std::call_once(registered, [] {
        gProcess = ::getpid();
        ::pthread_atfork(lockForFork, unlockInParent, unlockInChild);
    });
}

std::string inheritedFrom(pid_t process) {
    return "was opened by process " + std::to_string(process) +
           ", which this process was forked from";
}

}  // namespace

ProcessGuard::ProcessGuard(const std::string& path, const FileTrust::FileIdentity& identity,
                           std::chrono::milliseconds timeout)
    : path_(path), identity_(identity) {
    registerForkHandlers();
    process_ = gProcess;
    const std::lock_guard<std::mutex> lock(gOpenMutex);
    for (ProcessGuard* open : gOpen) {
        if (open->identity_ != identity_ || !open->inherited()) continue;
        // A connection that was mid-call at the fork, or one whose owner
        // gave up closing it, holds SQLite's memory as the parent left it.
        if (!open->connection_ || forkedFromInsideForkGate()) {
            throw StoreError(StoreError::Reason::InputOutput, path,
                             "refused: this process still holds the store, which " +
                                 inheritedFrom(open->process_) + ", and cannot close it");
        }
        open->connection_->closeInChild(timeout);
        open->connection_ = nullptr;
    }
    gOpen.erase(std::remove_if(gOpen.begin(), gOpen.end(),
                               [&](const ProcessGuard* open) {
                                   return open->identity_ == identity_ && open->inherited() &&
                                          !open->connection_;
                               }),
                gOpen.end());
    gOpen.push_back(this);
}

ProcessGuard::~ProcessGuard() {
    const std::lock_guard<std::mutex> lock(gOpenMutex);
    gOpen.erase(std::remove(gOpen.begin(), gOpen.end(), this), gOpen.end());
}

void ProcessGuard::attach(Connection* connection) {
    const std::lock_guard<std::mutex> lock(gOpenMutex);
    connection_ = connection;
}

void ProcessGuard::detach() {
    const std::lock_guard<std::mutex> lock(gOpenMutex);
    connection_ = nullptr;
}

bool ProcessGuard::inherited() const {
    return process_ != gProcess.load(std::memory_order_relaxed);
}

void ProcessGuard::checkNotInherited() const {
    if (inherited()) {
        throw StoreError(
            StoreError::Reason::InputOutput, path_,
            "refused: this store " + inheritedFrom(process_) + "; a child opens its stores anew");
    }
}

}  // namespace Kestrin::App::Sqlite
