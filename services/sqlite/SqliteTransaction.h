#pragma once

// A start's transaction over the database, which hands out the typed stores
// of the product and of its applications.

#include <memory>
#include <string>

#include <kestrin/services/ProductSettings.h>

#include "SqliteTransactionStore.h"

namespace Kestrin::App::Sqlite {

class Database;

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
    void commitWithoutFlush() override;

private:
    std::shared_ptr<TransactionStore> store(std::string scope);

    std::shared_ptr<Database> database_;
    std::shared_ptr<TransactionLife> life_;
};

}  // namespace Kestrin::App::Sqlite
