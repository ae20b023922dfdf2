#pragma once

// The interface of a product's durable settings that hosts use on every
// platform: a start's transaction with its stores, and the listing of what the
// stores hold.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <kestrin/host/ISettingsManager.h>

namespace Kestrin::App {

// One start's transaction over a product's settings, and the only way to the
// stores that a start reads and writes. It holds the product's lock: every
// process and every thread that starts one of the product's applications
// waits for it, up to the busy timeout, so that concurrent starts take
// turns. commit() makes everything written through its stores lasting at
// once; destroyed uncommitted, it leaves the stores as they were. Its stores
// work only while it is open: once it has committed or gone, every operation
// on them throws StoreError, so that no start is decided outside the lock.
class ISettingsTransaction {
public:
    virtual ~ISettingsTransaction() = default;

    virtual std::shared_ptr<IProductSettingsManager> productStore() = 0;
    // Throws StoreError (BadName) for a name that the store cannot hold.
    virtual std::shared_ptr<IApplicationSettingsManager> applicationStore(
        const std::string& application) = 0;

    // Throws StoreError when the writes cannot be made lasting; the stores
    // are then as they were before the transaction.
    virtual void commit() = 0;

    // Commits as commit() does, atomically, but may return before the disk
    // has the writes: a crash of the process never loses them, a loss of
    // power may. For writes that the next start may do without.
    virtual void commitWithoutFlush() { commit(); }

    // The machine-wide installation time that productStore() answers
    // "DateTime" with in place of the store's own, where this transaction
    // layers one in (MachineLayeredSettings); none where "DateTime" is the
    // product store's own key. A start reports the record's source by it.
    virtual std::optional<std::string> machineInstallationTime() const { return std::nullopt; }

protected:
    ISettingsTransaction() = default;
    ISettingsTransaction(const ISettingsTransaction&) = delete;
    ISettingsTransaction& operator=(const ISettingsTransaction&) = delete;
};

// An entry as a durable store holds it, whatever its form, for listings that
// show what is there rather than what a read would make of it.
struct ListedEntry {
    // What is stored: nothing (null), bytes, an integer, a real or a truth.
    using Stored = std::variant<std::monostate, std::string, std::int64_t, double, bool>;

    // The store the entry belongs to; none for the product store.
    std::optional<std::string> application;
    std::string key;
    // The kind of the value, named alike by every store ("text", "int32",
    // "int64", "bool"), a name the store gives a kind that the stores do
    // not write, or the kind's number when the store does not know it.
    std::string kind;
    bool kindKnown = true;
    // The store's own type where it has one (the registry's "REG_SZ",
    // "REG_BINARY", "REG_DWORD", ...); empty otherwise.
    std::string platformType;
    Stored value;
    // A 64-bit integer kind.
    bool wide = false;
    // A kind that the stores do not write, which a listing names.
    bool unusualKind = false;
    // Empty when the value has the form its kind promises; otherwise the
    // form it has ("real", "3 bytes"), which no typed read returns.
    std::string oddForm;
};

// The settings of one installed product in a durable store: the product's
// own store and one store for each of its applications, as one SQLite file
// or one registry key holds them. Every operation is thread-safe and every
// failure throws StoreError.
class IProductSettings {
public:
    virtual ~IProductSettings() = default;

    // Where the store is: its file or its registry key, as it was opened.
    virtual const std::string& location() const = 0;

    // The applications that have a store, in byte order of their names.
    virtual std::vector<std::string> applications() const = 0;

    // Calls `visit` for every entry of the product store, then of each
    // application's store (all of them, or only `application`'s), ordered by
    // application and key. Streams: its memory does not grow with the store.
    virtual void forEachEntry(const std::optional<std::string>& application,
                              const std::function<void(const ListedEntry&)>& visit) const = 0;

    // Waits for the product's lock and opens a start's transaction. One at a
    // time per thread and product: a second one that a thread asks for while
    // it holds the product's lock, through these settings or any other of
    // the product, throws StoreError (NestedStart) at once rather than wait
    // for itself.
    virtual std::unique_ptr<ISettingsTransaction> beginTransaction() = 0;

protected:
    IProductSettings() = default;
    IProductSettings(const IProductSettings&) = delete;
    IProductSettings& operator=(const IProductSettings&) = delete;
};

}  // namespace Kestrin::App
