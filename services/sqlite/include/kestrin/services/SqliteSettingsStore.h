#pragma once

#include <cstdint>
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
// explicit Transaction commits at once. The database runs in WAL mode and
// waits for a busy lock (up to a few seconds) instead of failing, so several
// processes may use one database. Every operation is thread-safe; every
// failure throws SettingsDatabaseError.
class SettingsDatabase : public std::enable_shared_from_this<SettingsDatabase> {
public:
    // The schema version this code writes; a database of a newer one is
    // refused, never rewritten.
    static constexpr int kSchemaVersion = 1;

    enum class Missing { Create, Fail };

    // Opens the database file at `path`. When it is missing, creates it
    // (owner-only) and its folder (owner-only), or with Missing::Fail throws.
    // Throws, changing nothing, when the file is not a settings database of
    // ours, was written by a newer schema, or cannot be written.
    static std::shared_ptr<SettingsDatabase> open(const std::string& path,
                                                  Missing missing = Missing::Create);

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

    SettingsDatabase(std::string path, sqlite3* connection);
    void prepareSchema();
    void execute(const char* sql);
    [[noreturn]] void fail(const std::string& what) const;

    std::optional<Value> read(const std::string& scope, const std::string& key) const;
    void write(const std::string& scope, const std::string& key, const Value& value);
    bool erase(const std::string& scope, const std::string& key);
    std::map<std::string, Value> entries(const std::string& scope) const;

    std::string path_;
    sqlite3* connection_;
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
