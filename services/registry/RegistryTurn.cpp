// The product's turn: a named mutex across processes, and a turn within the
// process that the mutex cannot give, since its owning thread may take it
// again.
#include "RegistryTurn.h"

#include <algorithm>
#include <cstdint>
#include <map>

#include <kestrin/services/OpenOptions.h>
#include <kestrin/services/StoreError.h>

#include "RegistryFailure.h"

namespace Kestrin::App::Registry {
namespace {

// Gives starts their turn on a product through two gates taken in a fixed order: a held flag
// within the process, then a named mutex across processes. The ProductTurn constructor passes both
// under one deadline, and its destructor gives them back in reverse. Locks on the same key meet on
// one flag because the process's state is looked up by the mutex's name, in a map of weak pointers
// that lets the state go with its last lock.
std::shared_ptr<ProductTurnLock::ProcessTurn> processTurnOf(const std::wstring& name) {
    static std::mutex mutex;
    static std::map<std::wstring, std::weak_ptr<ProductTurnLock::ProcessTurn>> turns;
    std::lock_guard<std::mutex> lock(mutex);
    auto& slot = turns[name];
    // Null for a name seen for the first time and for one whose locks are all gone; either way the
    // slot is filled anew below.
    auto turn = slot.lock();
    if (!turn) {
        turn = std::make_shared<ProductTurnLock::ProcessTurn>();
        slot = turn;
    }
    return turn;
}

}  // namespace

std::wstring productMutexName(const ParsedKey& key) {
    const std::wstring name = foldedName(wideOf(key.canonical));
    std::uint64_t hash = 14695981039346656037ull;
    for (const wchar_t c : name) {
        // Both bytes of a UTF-16 unit are hashed, low byte first: 0x0041 feeds 0x41 and then 0x00.
        for (int shift = 0; shift < 16; shift += 8) {
            hash ^= (static_cast<std::uint32_t>(c) >> shift) & 0xFF;
            hash *= 1099511628211ull;
        }
    }
    wchar_t hex[17];
    // The highest four bits come first, from a shift of 60 down to 0, so the name has 16 digits,
    // leading zeros included.
    for (int i = 0; i < 16; ++i) hex[i] = L"0123456789abcdef"[(hash >> (60 - 4 * i)) & 15];
    hex[16] = L'\0';
    return std::wstring(L"Local\\Kestrin-") + hex;
}

ProductTurnLock::ProductTurnLock(const ParsedKey& key, std::string location,
                                 std::chrono::milliseconds busyTimeout)
    : location_(std::move(location)), busyTimeout_(boundedBusyTimeout(busyTimeout)) {
    const std::wstring name = productMutexName(key);
    mutex_ = CreateMutexW(nullptr, FALSE, name.c_str());
    if (!mutex_) {
        failWithCode(static_cast<LONG>(GetLastError()), location_, "",
                     "cannot create the product's mutex");
    }
    processTurn_ = processTurnOf(name);
}

ProductTurnLock::~ProductTurnLock() { CloseHandle(mutex_); }

ProductTurn::ProductTurn(ProductTurnLock& lock) : lock_(lock) {
    // The member initializer has set began_ before this body runs, so the one deadline covers both
    // waits.
    const auto deadline = began_ + lock.busyTimeout_;
    ProductTurnLock::ProcessTurn& processTurn = *lock.processTurn_;
    {
        std::unique_lock<std::mutex> guard(processTurn.mutex);
        if (processTurn.held && processTurn.holder == std::this_thread::get_id()) {
            throw StoreError::nestedStart(lock.location_);
        }
        // The condition is tested before any sleep, so a free turn is taken even when the deadline
        // has passed. On a timeout nothing has been taken yet, and busy() can throw with nothing
        // to undo.
        if (!processTurn.freed.wait_until(guard, deadline, [&] { return !processTurn.held; })) {
            busy();
        }
        processTurn.held = true;
        processTurn.holder = std::this_thread::get_id();
    }
    // One wait takes at most INFINITE - 1 ms, as INFINITE itself never times
    // out: a longer timeout is waited in several.
    DWORD waited = WAIT_TIMEOUT;
    // The first pass tries the mutex even with no time left: -5 ms is clamped to 0, which polls it
    // once. Later passes stop when the time is used up.
    for (bool first = true; waited == WAIT_TIMEOUT; first = false) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (!first && left.count() <= 0) break;
        waited = WaitForSingleObject(
            lock.mutex_, static_cast<DWORD>(std::clamp<long long>(left.count(), 0, INFINITE - 1)));
    }
    // An abandoned mutex is ours all the same; its owner's unfinished start,
    // if any, is in its record.
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return;
    // Read before leaveProcessTurn(), whose locking and notifying may change the thread's last
    // error.
    const DWORD error = GetLastError();
    // A constructor that throws gets no destructor call, so the flag taken above is given back
    // here; otherwise later starts in this process would find it held for good.
    leaveProcessTurn();
    if (waited == WAIT_TIMEOUT) busy();
    failWithCode(static_cast<LONG>(error), lock.location_, "", "cannot take the product's turn");
}

ProductTurn::~ProductTurn() {
    // The mutex goes first, while the flag still keeps this process's other threads out, so the
    // next of them does not find it still owned by this one.
    ReleaseMutex(lock_.mutex_);
    leaveProcessTurn();
}

void ProductTurn::busy() const {
    fail(StoreError::Reason::Busy, lock_.location_, "",
         "another process holds the product (waited " +
             std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - began_)
                                .count()) +
             " ms)");
}

void ProductTurn::leaveProcessTurn() {
    ProductTurnLock::ProcessTurn& processTurn = *lock_.processTurn_;
    {
        std::lock_guard<std::mutex> guard(processTurn.mutex);
        processTurn.held = false;
        processTurn.holder = std::thread::id();
    }
    // Every waiter wakes and tests the flag again under the mutex; one takes the turn and the
    // others go back to waiting until their own deadlines.
    processTurn.freed.notify_all();
}

}  // namespace Kestrin::App::Registry
