#pragma once

#include <memory>
#include <optional>
#include <string>

#include <kestrin/services/ProductSettings.h>
#include <kestrin/services/TypedSettingsStore.h>

namespace Kestrin::App::Sqlite {

class Database;

// Whether a transaction is still open; shared by the transaction and the
// stores it gave out, and read and changed under the connection's lock.
struct TransactionState {
    bool open = true;
};

// One scope of the database as a typed store (the product's or an
// application's), working only while its transaction is open.
class SqliteValueStore final : public TypedSettingsStore {
public:
    SqliteValueStore(std::shared_ptr<Database> database, std::shared_ptr<TransactionState> state,
                     std::string scope);

protected:
    std::optional<SettingsValue> load(const std::string& key) const override;
    void save(const std::string& key, const SettingsValue& value) override;
    bool erase(const std::string& key) override;

private:
    std::shared_ptr<Database> database_;
    std::shared_ptr<TransactionState> state_;
    std::string scope_;
};

// A start's transaction over the database: it holds the database's
// transaction until it commits or goes, and the database with it.
class SqliteTransaction final : public ISettingsTransaction {
public:
    // Waits for the database's transaction and begins it.
    explicit SqliteTransaction(std::shared_ptr<Database> database);
    ~SqliteTransaction() override;

    std::shared_ptr<IProductSettingsManager> productStore() override;
    std::shared_ptr<IApplicationSettingsManager> applicationStore(
        const std::string& application) override;
    void commit() override;

private:
    std::shared_ptr<SqliteValueStore> store(std::string scope);

    std::shared_ptr<Database> database_;
    std::shared_ptr<TransactionState> state_;
};

// Throws StoreError for a store or transaction used once its transaction
// has ended.
[[noreturn]] void failEnded(const Database& database);

}  // namespace Kestrin::App::Sqlite
