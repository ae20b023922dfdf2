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

#include <kestrin/host/ISettingsManager.h>
#include <kestrin/services/SettingsValue.h>

struct sqlite3;
struct sqlite3_stmt;

namespace Kestrin::App {

// A failure of a settings database: it names the database file and the cause.
class SettingsDatabaseError : public std::runtime_error {
public:
    SettingsDatabaseError(const std::string& path, const std::string& cause)
        : std::runtime_error(path + ": " + cause), path_(path), cause_(cause) {}
    const std::string& path() const { return path_; }
    const std::string& cause() const { return cause_; }

private:
    std::string path_;
    std::string cause_;
};

class SqliteSettingsStore;

// One SQLite database file holding the settings of one product: the product
// store and the store of each of its applications, each its own namespace of
// keys. Keys and texts are stored as bytes, so they come back byte for byte.
//
// Writes are lasting once their transaction commits; a write outside an
// explicit Transaction commits at once. The database runs in WAL mode and an
// operation waits for a lock that another process holds, up to the busy
// timeout (30 seconds unless opened with another), so several processes may
// use one database. Every operation is thread-safe; every failure throws
// SettingsDatabaseError, whose cause says "disk full" for a full disk and
// "another process holds" it for a lock that was not released in time.
class SettingsDatabase : public std::enable_shared_from_this<SettingsDatabase> {
public:
    // The schema version this code writes; a database of a newer one is
    // refused, never rewritten.
    static constexpr int kSchemaVersion = 1;

    static constexpr std::chrono::milliseconds kDefaultBusyTimeout{30000};

    enum class Missing { Create, Fail };
    enum class Access { ReadWrite, ReadOnly };

    struct OpenOptions {
        Missing missing = Missing::Create;
        // ReadOnly never writes anything: no file, folder or schema is
        // created and the journal mode is left alone. It serves a store that
        // this process may only read, another user's or a read-only mount.
        Access access = Access::ReadWrite;
        std::chrono::milliseconds busyTimeout = kDefaultBusyTimeout;
    };

    // Opens the database file at `path`. When it is missing, creates it and
    // the folders above it, owner-only (0600 and 0700, whatever the umask),
    // or with Missing::Fail or ReadOnly throws. Throws, leaving every file as
    // it was and creating nothing, when the path is too long for SQLite, is
    // a symbolic link (so that it cannot turn another file into a settings
    // database), is not a settings database of ours, was written by a newer
    // schema, fails SQLite's quick_check, or cannot be written. The file's
    // header is read before SQLite opens it, so that SQLite recovers no
    // journal or write-ahead log into a file that is not ours.
    static std::shared_ptr<SettingsDatabase> open(const std::string& path,
                                                  Missing missing = Missing::Create);
    static std::shared_ptr<SettingsDatabase> open(const std::string& path,
                                                  const OpenOptions& options);

    // An entry as the database holds it, whatever its form: the store it
    // belongs to (no application for the product store), its key, the kind
    // recorded with it and its value as SQLite keeps it.
    struct StoredEntry {
        enum class Type { Null, Integer, Real, Text, Blob };
        std::optional<std::string> application;
        std::string key;
        std::int64_t kind = 0;
        Type type = Type::Null;
        std::int64_t integer = 0;
        double real = 0;
        std::string bytes;  // of a Text or a Blob
    };

    // Calls `visit` for every entry of the product store, then of each
    // application's store (all of them, or only `application`'s), ordered by
    // application and key. One entry is in memory at a time, so a store of
    // any size is listed in bounded memory.
    void forEachEntry(const std::optional<std::string>& application,
                      const std::function<void(const StoredEntry&)>& visit) const;

    ~SettingsDatabase();
    SettingsDatabase(const SettingsDatabase&) = delete;
    SettingsDatabase& operator=(const SettingsDatabase&) = delete;

    const std::string& path() const { return path_; }

    std::shared_ptr<SqliteSettingsStore> productStore();
    std::shared_ptr<SqliteSettingsStore> applicationStore(const std::string& application);

    // The applications that have a store with at least one value.
    std::map<std::string, std::size_t> applications() const;

    // Runs "PRAGMA integrity_check"; true when it reports "ok".
    bool integrityOk() const;

    // The kinds of value under StoredEntry::kind.
    static const char* kindName(std::int64_t kind);

    // One immediate transaction over the whole database: it takes the write
    // lock at once (waiting while another process holds it), commits on
    // commit() and rolls back when destroyed uncommitted.
    class Transaction {
    public:
        explicit Transaction(SettingsDatabase& database);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        void commit();

    private:
        SettingsDatabase& database_;
        std::unique_lock<std::recursive_mutex> lock_;
        bool open_ = true;
    };

private:
    friend class SqliteSettingsStore;

    using Value = std::variant<std::string, std::int32_t, std::int64_t, bool>;

    SettingsDatabase(std::string path, sqlite3* connection, std::chrono::milliseconds busyTimeout);
    void prepareSchema();
    // True for a fresh file, which `allowFresh` accepts.
    bool checkSchema(bool allowFresh);
    void checkQuickly();
    void switchToWal();
    void execute(const char* sql);
    [[noreturn]] void fail(const std::string& what) const;
    // What went wrong with the last call on the connection, in words.
    std::string lastCause() const;
    // The statement of `sql` (a literal), prepared once for the database's life.
    sqlite3_stmt* kept(const char* sql) const;

    std::optional<Value> read(const std::string& scope, const std::string& key) const;
    void write(const std::string& scope, const std::string& key, const Value& value);
    bool erase(const std::string& scope, const std::string& key);
    std::map<std::string, Value> entries(const std::string& scope) const;

    std::string path_;
    sqlite3* connection_;
    std::chrono::milliseconds busyTimeout_;
    // Opened read-only before any schema was made: it holds nothing.
    bool empty_ = false;
    mutable std::map<const char*, sqlite3_stmt*> kept_;
    mutable std::recursive_mutex mutex_;
};

// A store of a SettingsDatabase: the product's or one application's. It
// keeps its database open for as long as it lives.
class SqliteSettingsStore final : public IProductSettingsManager,
                                  public IApplicationSettingsManager {
public:
    using Value = SettingsValue;

    SqliteSettingsStore(std::shared_ptr<SettingsDatabase> database, std::string scope);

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

    // Everything this store holds, ordered by key.
    std::map<std::string, Value> entries() const;

private:
    template <typename T>
    T read(const std::string& key, const T& defaultValue) const;

    std::shared_ptr<SettingsDatabase> database_;
    std::string scope_;
};

}  // namespace Kestrin::App
