// The stores that this copy of the store's code holds open, each with the
// process that opened it, so that a child of fork() neither uses one it
// inherited nor opens the same file beside it.
#include "ProcessGuard.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include <kestrin/services/StoreError.h>

namespace Kestrin::App::Sqlite {
namespace {

std::mutex gOpenMutex;
std::vector<const ProcessGuard*> gOpen;
// This process, kept by the fork handler: every read and write asks, and
// asking the system each time would cost a system call.
std::atomic<pid_t> gProcess{0};

// A thread that opens or closes a store while another forks would leave the
// child with the list's mutex locked for good.
void lockForFork() { gOpenMutex.lock(); }
void unlockInParent() { gOpenMutex.unlock(); }
void unlockInChild() {
    gProcess = ::getpid();
    gOpenMutex.unlock();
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
           ", which this process was forked from; a child must destroy the stores it "
           "inherited and open them again";
}

}  // namespace

ProcessGuard::ProcessGuard(const std::string& path, const FileIdentity& identity)
    : path_(path), identity_(identity) {
    registerForkHandlers();
    process_ = gProcess;
    const std::lock_guard<std::mutex> lock(gOpenMutex);
    for (const ProcessGuard* open : gOpen) {
        if (open->identity_ == identity_ && open->inherited()) {
            throw StoreError(StoreError::Reason::InputOutput, path,
                             "refused: this process still holds the store, which " +
                                 inheritedFrom(open->process_));
        }
    }
    gOpen.push_back(this);
}

ProcessGuard::~ProcessGuard() {
    const std::lock_guard<std::mutex> lock(gOpenMutex);
    gOpen.erase(std::remove(gOpen.begin(), gOpen.end(), this), gOpen.end());
}

bool ProcessGuard::inherited() const {
    return process_ != gProcess.load(std::memory_order_relaxed);
}

void ProcessGuard::checkNotInherited() const {
    if (inherited()) {
        throw StoreError(StoreError::Reason::InputOutput, path_,
                         "refused: this store " + inheritedFrom(process_));
    }
}

}  // namespace Kestrin::App::Sqlite
