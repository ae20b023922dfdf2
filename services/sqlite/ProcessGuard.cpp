// The stores that this copy of the store's code holds open, each with the
// process that opened it, so that a child of fork() neither uses one it
// inherited nor opens the same file beside it.
#include "ProcessGuard.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include <kestrin/services/StoreError.h>

namespace Kestrin::App::Sqlite {
namespace {

std::mutex gOpenMutex;
std::vector<const ProcessGuard*> gOpen;

// A thread that opens or closes a store while another forks would leave the
// child with the list's mutex locked for good.
void lockForFork() { gOpenMutex.lock(); }
void unlockAfterFork() { gOpenMutex.unlock(); }

void registerForkHandlers() {
    static std::once_flag registered;
    std::call_once(registered,
                   [] { ::pthread_atfork(lockForFork, unlockAfterFork, unlockAfterFork); });
}

std::string inheritedFrom(pid_t process) {
    return "was opened by process " + std::to_string(process) +
           ", which this process was forked from; a child must destroy the stores it "
           "inherited and open them again";
}

}  // namespace

ProcessGuard::ProcessGuard(const std::string& path, const FileIdentity& identity)
    : path_(path), identity_(identity), process_(::getpid()) {
    registerForkHandlers();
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

bool ProcessGuard::inherited() const { return process_ != ::getpid(); }

void ProcessGuard::checkNotInherited() const {
    if (inherited()) {
        throw StoreError(StoreError::Reason::InputOutput, path_,
                         "refused: this store " + inheritedFrom(process_));
    }
}

}  // namespace Kestrin::App::Sqlite
