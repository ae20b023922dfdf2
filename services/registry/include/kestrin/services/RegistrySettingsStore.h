#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <kestrin/host/ISettingsManager.h>
#include <kestrin/services/SettingsValue.h>

namespace Kestrin::App {

// A failure of a registry store: the key it concerns, the value's name when
// there is one, and the system's message (or ours, for a failure that the
// system did not report). what() is "KEY: VALUE: message", or "KEY: message".
class RegistryError : public std::runtime_error {
public:
    RegistryError(const std::string& key, const std::string& valueName, const std::string& message);
    const std::string& key() const { return key_; }
    const std::string& valueName() const { return valueName_; }
    const std::string& message() const { return message_; }

private:
    std::string key_;
    std::string valueName_;
    std::string message_;
};

class RegistrySettingsStore;

// The settings of one product in one registry key, such as
// HKCU\Software\Kestrin\Demo: the product store holds the key's own values,
// and each application's store the values of its subkey
// Applications\<application>.
//
// Names of keys, of applications and of values are UTF-8; one that is not
// valid UTF-8, or holds a NUL byte, is refused with RegistryError. They are
// case-insensitive, as the registry's own names are. The product key's value
// KestrinPendingStart is the record of an unfinished start (see Transaction)
// and no store may use that name.
//
// Every operation is thread-safe and every failure throws RegistryError.
// The registry view is the process's own: a 32-bit process on 64-bit
// Windows reads HKLM\Software through the 32-bit view, as its installer does.
class RegistrySettings : public std::enable_shared_from_this<RegistrySettings> {
    struct Impl;
    class Turn;

public:
    static constexpr std::chrono::milliseconds kDefaultBusyTimeout{30000};
    static constexpr const char* kPendingStartName = "KestrinPendingStart";

    enum class Missing { Create, Fail };
    enum class Access { ReadWrite, ReadOnly };

    struct OpenOptions {
        Missing missing = Missing::Create;
        // ReadOnly creates no key and writes no value, not even to finish a
        // start that a killed process left unfinished; every write throws.
        Access access = Access::ReadWrite;
        // How long a Transaction, or an open() that finds an unfinished
        // start, waits for another process's turn to end.
        std::chrono::milliseconds busyTimeout = kDefaultBusyTimeout;
    };

    // Opens the product's key, `key` being a root (HKCU, HKLM,
    // HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE, in any letter case), a
    // backslash and a path of non-empty names. A missing key is created,
    // unless opened with Missing::Fail or ReadOnly, which throw. A read-write
    // open finishes, in its turn, the start that a process killed during its
    // commit left behind; a record that is not whole is refused with an error
    // and left as it was.
    static std::shared_ptr<RegistrySettings> open(const std::string& key);
    static std::shared_ptr<RegistrySettings> open(const std::string& key,
                                                  const OpenOptions& options);

    ~RegistrySettings();
    RegistrySettings(const RegistrySettings&) = delete;
    RegistrySettings& operator=(const RegistrySettings&) = delete;

    // The key as open() was given it.
    const std::string& key() const;

    std::shared_ptr<RegistrySettingsStore> productStore();
    // Throws when `application` is empty or holds a backslash.
    std::shared_ptr<RegistrySettingsStore> applicationStore(const std::string& application);

    // The names of the applications' subkeys, in byte order.
    std::vector<std::string> applications() const;

    // A value as the registry holds it, whatever its type: the store it
    // belongs to (no application for the product store), its name, its
    // registry type (REG_SZ, REG_DWORD and so on) and its bytes (UTF-16 for
    // the text types, as the registry keeps them).
    struct StoredEntry {
        std::optional<std::string> application;
        std::string name;
        std::uint32_t type = 0;
        std::string bytes;
    };

    // Calls `visit` for every value of the product store, then of each
    // application's store (all of them, or only `application`'s), ordered by
    // application and name, writes pending in this thread's transaction
    // included. The record of an unfinished start is not listed.
    void forEachEntry(const std::optional<std::string>& application,
                      const std::function<void(const StoredEntry&)>& visit) const;

    // The name of a registry type ("REG_SZ"), or nullptr for an unknown one.
    static const char* typeName(std::uint32_t type);

    // One turn over the product, taken by every process and every
    // RegistrySettings of it: the constructor waits, up to the busy timeout,
    // for a named mutex that follows the product's key, so that concurrent
    // starts of the product's applications take turns. Until commit(), the
    // writes made through this object's stores (from any of them) are
    // collected, not written, and reads see them. commit() writes them all as
    // one record, applies them and deletes the record, so that a process
    // killed at any moment leaves the whole start or none of it; destroyed
    // uncommitted, it writes nothing. A transaction ends on the thread that
    // began it, and there is one at a time per RegistrySettings.
    class Transaction {
    public:
        explicit Transaction(RegistrySettings& settings);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        void commit();

    private:
        RegistrySettings& settings_;
        std::unique_ptr<Turn> turn_;
        std::unique_lock<std::recursive_mutex> lock_;
        bool open_ = true;
    };

    // One write of a start's record: a value set (its registry type and
    // bytes) or removed.
    struct PendingWrite {
        std::optional<std::string> application;
        std::string name;
        bool removal = false;
        std::uint32_t type = 0;
        std::string bytes;
    };

    // The record of a start, as commit() writes it under kPendingStartName,
    // and back. decodeRecord throws std::invalid_argument, saying why, for
    // bytes that are not a whole record of this version.
    static std::string encodeRecord(const std::vector<PendingWrite>& writes);
    static std::vector<PendingWrite> decodeRecord(const std::string& record);

private:
    friend class RegistrySettingsStore;

    explicit RegistrySettings(std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> impl_;
};

// A store of a RegistrySettings: the product's or one application's. It
// keeps its RegistrySettings open for as long as it lives.
//
// Integers are REG_DWORD, 64-bit integers REG_QWORD and booleans a REG_DWORD
// of 0 or 1. A boolean and an integer are not told apart: getBool reads any
// REG_DWORD (true unless 0) and getInt reads a boolean as 0 or 1, so that a
// value that an installer writes as a DWORD serves either. Every other pair
// of kinds is told apart: a read of another kind returns the default.
//
// Texts come back byte for byte. Valid UTF-8 without NUL bytes is stored as
// REG_SZ, so that installers and the registry's own tools read and write it;
// anything else as REG_BINARY. getString reads REG_SZ and REG_EXPAND_SZ (not
// expanded) as UTF-8, up to their first NUL, and REG_BINARY as its bytes.
class RegistrySettingsStore final : public IProductSettingsManager,
                                    public IApplicationSettingsManager {
public:
    using Value = SettingsValue;

    // An empty `application` is the product's store.
    RegistrySettingsStore(std::shared_ptr<RegistrySettings> settings, std::string application);

    bool contains(const std::string& key) const override;
    bool remove(const std::string& key) override;
    void setInt(const std::string& key, std::int32_t value) override;
    void setString(const std::string& key, const std::string& value) override;
    void setBool(const std::string& key, bool value) override;
    void setInt64(const std::string& key, std::int64_t value) override;
    bool getBool(const std::string& key, bool defaultValue) const override;
    std::int64_t getInt64(const std::string& key, std::int64_t defaultValue) const override;
    std::int32_t getInt(const std::string& key, std::int32_t defaultValue) const override;
    std::string getString(const std::string& key, const std::string& defaultValue) const override;

    // The values of the kinds above, ordered by name; a REG_DWORD is listed
    // as an integer.
    std::map<std::string, Value> entries() const;

private:
    std::shared_ptr<RegistrySettings> settings_;
    std::string application_;
};

}  // namespace Kestrin::App
