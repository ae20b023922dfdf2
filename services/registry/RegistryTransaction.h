#pragma once

// A start's transaction over the registry, and the recovery of one that a
// killed process left half applied. Until commit, writes are collected in
// memory and reads see them; commit writes them all as one redo record,
// applies them and deletes the record.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <kestrin/services/ProductSettings.h>

#include "RegistryHeldProductLock.h"
#include "RegistryOpen.h"
#include "record/RedoRecord.h"

namespace Kestrin::App::Registry {

// A write of an open transaction; an empty application is the product store.
struct PendingWrite {
    std::string application;
    std::string name;
    bool removal = false;
    RawValue value;
};

// What a transaction's stores read and write, for as long as the transaction
// is open; afterwards every call throws StoreError. Thread-safe.
class TransactionState {
public:
    explicit TransactionState(std::shared_ptr<OpenProduct> product);

    // The value with this transaction's writes over the registry's; names are
    // checked, and a write of a read-only store throws.
    std::optional<RawValue> read(const std::string& application, const std::string& name) const;
    void write(const std::string& application, const std::string& name, RawValue value);
    // True when there was a value.
    bool erase(const std::string& application, const std::string& name);

    // The writes pending for one store (empty: the product's), and for all
    // of them, in the order of their folded names.
    std::vector<PendingWrite> pendingOf(const std::string& application) const;
    std::vector<PendingWrite> allPending() const;

    const OpenProduct& product() const { return *product_; }
    bool isOpen() const;

    // Ends the transaction: the writes it collected, or none when it had
    // ended already (then `wasOpen` is false).
    std::vector<PendingWrite> close(bool& wasOpen);

private:
    using FoldedName = std::pair<std::wstring, std::wstring>;

    // The registry's name of a value, once its name and the transaction are
    // checked.
    std::wstring checkedName(const std::string& application, const std::string& name) const;
    std::optional<RawValue> readLocked(const std::string& application,
                                       const std::wstring& wideName) const;

    std::shared_ptr<OpenProduct> product_;
    mutable std::mutex mutex_;
    bool open_ = true;
    std::map<FoldedName, PendingWrite> pending_;
};

class RegistryTransaction final : public ISettingsTransaction {
public:
    // Takes the product's lock and, unless read-only, finishes a start that a
    // killed process left recorded. A second one through the same settings
    // on the same thread is refused at once (InputOutput).
    explicit RegistryTransaction(std::shared_ptr<OpenProduct> product);
    ~RegistryTransaction() override;

    std::shared_ptr<IProductSettingsManager> productStore() override;
    std::shared_ptr<IApplicationSettingsManager> applicationStore(
        const std::string& application) override;
    void commit() override;

private:
    void end();

    std::shared_ptr<OpenProduct> product_;
    std::unique_ptr<HeldProductLock> heldLock_;
    std::shared_ptr<TransactionState> state_;
};

// Applies and deletes the record of a start that a killed process left; the
// caller holds the product's lock, so no living process is between writing
// its record and deleting it. A record that is not whole, or has any entry
// that the stores would not write, throws StoreError (Damaged) before any
// entry is applied, and stays as it is.
void finishUnfinishedStart(const ProductKeys& keys);

}  // namespace Kestrin::App::Registry
