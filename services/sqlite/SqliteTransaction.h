#pragma once

// A start's transaction over the database, and the typed stores of the
// product and of its applications that it hands out, as one class.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <kestrin/services/ProductSettings.h>
#include <kestrin/services/TypedSettingsStore.h>

namespace Kestrin::App::Sqlite {

class Database;

// One transaction of the database, seen through one scope of it (the
// product's or "application/NAME"). The one that beginTransaction() makes
// begins the database's transaction and holds it, and the database with it,
// until it commits or goes; the stores it hands out are of this class too,
// each over its own scope, and work only while that transaction is the
// database's open one, so that no start is decided outside its lock. Values
// are kept as SqliteValueEncoding.h says.
class SqliteTransaction final : public ISettingsTransaction, public TypedSettingsStore {
public:
    // Waits for the database's transaction and begins it.
    explicit SqliteTransaction(std::shared_ptr<Database> database);
    ~SqliteTransaction() override;

    std::shared_ptr<IProductSettingsManager> productStore() override;
    // Throws StoreError (BadName) for a name that Names.h refuses.
    std::shared_ptr<IApplicationSettingsManager> applicationStore(
        const std::string& application) override;
    void commit() override;
    void commitWithoutFlush() override;

protected:
    std::optional<SettingsValue> load(const std::string& key) const override;
    void save(const std::string& key, const SettingsValue& value) override;
    bool erase(const std::string& key) override;

private:
    // A store over `scope` of the open transaction numbered `transaction`,
    // which it never ends.
    SqliteTransaction(std::shared_ptr<Database> database, std::uint64_t transaction,
                      std::string scope);

    std::shared_ptr<SqliteTransaction> store(std::string scope) const;
    // Throws StoreError once the transaction has ended; the caller holds
    // the connection lock.
    void checkOpen() const;
    void end(bool commit, bool flush);

    std::shared_ptr<Database> database_;
    std::uint64_t transaction_;
    std::string scope_;
    // Whether this object began the transaction, and so ends it.
    bool ends_;
};

}  // namespace Kestrin::App::Sqlite
