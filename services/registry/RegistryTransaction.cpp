// A start's transaction: its writes collected in memory, committed through
// one redo record, and the finishing of a record that a killed process left.
#include "RegistryTransaction.h"

#include <kestrin/services/Names.h>
#include <kestrin/services/StoreError.h>

#include "RegistryFailure.h"
#include "RegistryTransactionStore.h"
#include "record/PrintableName.h"
#include "record/StoreRules.h"

namespace Kestrin::App::Registry {
namespace {

void applyEntries(const ProductKeys& keys, const std::vector<RedoEntry>& entries) {
    for (const auto& entry : entries) {
        const std::string application = entry.application.value_or("");
        const std::wstring name = wideOf(entry.name);
        if (entry.removal) {
            keys.remove(application, name);
        } else {
            keys.set(application, name, entry.value);
        }
    }
}

void deleteRecord(const ProductKeys& keys) { keys.remove("", wideOf(kPendingStartName)); }

}  // namespace

TransactionState::TransactionState(std::shared_ptr<OpenProduct> product)
    : product_(std::move(product)) {}

std::wstring TransactionState::checkedName(const std::string& application,
                                           const std::string& name) const {
    const ProductKeys& keys = product_->keys;
    const std::string fault = valueNameFault(name, application.empty());
    if (!fault.empty())
        fail(StoreError::Reason::BadName, keys.locationOf(application), name, fault);
    if (!open_) {
        fail(StoreError::Reason::InputOutput, keys.locationOf(application), name,
             "the transaction has ended");
    }
    return wideOf(name);
}

std::optional<RawValue> TransactionState::readLocked(const std::string& application,
                                                     const std::wstring& wideName) const {
    const auto found = pending_.find({foldedName(wideOf(application)), foldedName(wideName)});
    if (found != pending_.end()) {
        if (found->second.removal) return std::nullopt;
        return found->second.value;
    }
    const ProductKeys& keys = product_->keys;
    const HKEY key = keys.storeKey(application, false);
    if (!key) return std::nullopt;
    return keys.query(application, key, wideName);
}

std::optional<RawValue> TransactionState::read(const std::string& application,
                                               const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::wstring wideName = checkedName(application, name);
    return readLocked(application, wideName);
}

void TransactionState::write(const std::string& application, const std::string& name,
                             RawValue value) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::wstring wideName = checkedName(application, name);
    if (product_->keys.readOnly()) {
        fail(StoreError::Reason::InputOutput, product_->keys.locationOf(application), name,
             "opened read-only");
    }
    pending_[{foldedName(wideOf(application)), foldedName(wideName)}] =
        PendingWrite{application, name, false, std::move(value)};
}

bool TransactionState::erase(const std::string& application, const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::wstring wideName = checkedName(application, name);
    if (product_->keys.readOnly()) {
        fail(StoreError::Reason::InputOutput, product_->keys.locationOf(application), name,
             "opened read-only");
    }
    const bool had = readLocked(application, wideName).has_value();
    pending_[{foldedName(wideOf(application)), foldedName(wideName)}] =
        PendingWrite{application, name, true, {}};
    return had;
}

std::vector<PendingWrite> TransactionState::pendingOf(const std::string& application) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::wstring id = foldedName(wideOf(application));
    std::vector<PendingWrite> writes;
    for (const auto& [where, write] : pending_) {
        if (where.first == id) writes.push_back(write);
    }
    return writes;
}

std::vector<PendingWrite> TransactionState::allPending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<PendingWrite> writes;
    for (const auto& [where, write] : pending_) writes.push_back(write);
    return writes;
}

bool TransactionState::isOpen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
}

std::vector<PendingWrite> TransactionState::close(bool& wasOpen) {
    std::lock_guard<std::mutex> lock(mutex_);
    wasOpen = open_;
    open_ = false;
    std::vector<PendingWrite> writes;
    for (auto& [where, write] : pending_) writes.push_back(std::move(write));
    pending_.clear();
    return writes;
}

RegistryTransaction::RegistryTransaction(std::shared_ptr<OpenProduct> product)
    : product_(std::move(product)) {
    {
        // It would wait, up to the busy timeout, for a lock that only this
        // thread can give back.
        std::lock_guard<std::mutex> lock(product_->openMutex);
        if (product_->openThread == std::this_thread::get_id() &&
            !product_->openTransaction.expired()) {
            throw StoreError::nestedStart(product_->keys.location());
        }
    }
    heldLock_ = std::make_unique<HeldProductLock>(product_->productLock);
    state_ = std::make_shared<TransactionState>(product_);
    // A process killed during its commit since this one opened the key.
    if (!product_->keys.readOnly()) finishUnfinishedStart(product_->keys);
    std::lock_guard<std::mutex> lock(product_->openMutex);
    product_->openTransaction = state_;
    product_->openThread = std::this_thread::get_id();
}

RegistryTransaction::~RegistryTransaction() {
    bool wasOpen = false;
    state_->close(wasOpen);
    end();
}

void RegistryTransaction::end() {
    {
        std::lock_guard<std::mutex> lock(product_->openMutex);
        if (product_->openTransaction.lock() == state_) {
            product_->openTransaction.reset();
            product_->openThread = std::thread::id();
        }
    }
    heldLock_.reset();
}

std::shared_ptr<IProductSettingsManager> RegistryTransaction::productStore() {
    if (!state_->isOpen()) {
        fail(StoreError::Reason::InputOutput, product_->keys.location(), "",
             "the transaction has ended");
    }
    return std::make_shared<TransactionStore>(state_, std::string());
}

std::shared_ptr<IApplicationSettingsManager> RegistryTransaction::applicationStore(
    const std::string& application) {
    const std::string fault = ApplicationNameFault(application);
    if (!fault.empty()) {
        fail(StoreError::Reason::BadName, product_->keys.locationOf(printableName(application)), "",
             fault);
    }
    if (!state_->isOpen()) {
        fail(StoreError::Reason::InputOutput, product_->keys.locationOf(application), "",
             "the transaction has ended");
    }
    return std::make_shared<TransactionStore>(state_, application);
}

// Why a process killed at any moment leaves the whole start or none of it:
// - before the record's RegSetValueExW returns, nothing of the start is in
//   the registry, only in this process's memory, which dies with it;
// - RegSetValueExW of one value is one operation of the registry itself: a
//   caller killed during it leaves the value wholly written or not at all;
// - once the record is there, the start is decided: a process killed while
//   applying it, or before deleting it, leaves the record, and the next
//   open or transaction applies it again under the product's lock, which only sets or
//   removes the same values again;
// - after the record is deleted, everything is applied.
// A record is never overwritten before it is applied: each holder of the
// lock begins by finishing the record that an earlier owner left, and holds
// the lock until
// its own is deleted. A loss of power is another matter: what survives it
// rests on the registry's own flushing, which is not forced here (RegFlushKey
// would cost every start a wait for the disk).
void RegistryTransaction::commit() {
    bool wasOpen = false;
    std::vector<PendingWrite> writes = state_->close(wasOpen);
    const ProductKeys& keys = product_->keys;
    if (!wasOpen)
        fail(StoreError::Reason::InputOutput, keys.location(), "", "the transaction has ended");
    std::vector<RedoEntry> entries;
    entries.reserve(writes.size());
    for (auto& write : writes) {
        RedoEntry entry;
        if (!write.application.empty()) entry.application = std::move(write.application);
        entry.name = std::move(write.name);
        entry.removal = write.removal;
        entry.value = std::move(write.value);
        entries.push_back(std::move(entry));
    }
    if (!entries.empty()) {
        keys.set("", wideOf(kPendingStartName), {kRegBinary, encodeRedoRecord(entries)});
        applyEntries(keys, entries);
        deleteRecord(keys);
    }
    end();
}

void finishUnfinishedStart(const ProductKeys& keys) {
    const auto record = keys.query("", keys.storeKey("", false), wideOf(kPendingStartName));
    if (!record) return;
    std::vector<RedoEntry> entries;
    try {
        if (record->type != kRegBinary) throw RedoRecordError("not a REG_BINARY value");
        entries = readRedoRecord(record->bytes);
    } catch (const RedoRecordError& why) {
        fail(StoreError::Reason::Damaged, keys.location(), kPendingStartName,
             std::string("refused the record of an unfinished start (") + why.what() +
                 "); left as it was: inspect it, then delete the value " + keys.location() + "\\" +
                 kPendingStartName + " to go on");
    }
    applyEntries(keys, entries);
    deleteRecord(keys);
}

}  // namespace Kestrin::App::Registry
