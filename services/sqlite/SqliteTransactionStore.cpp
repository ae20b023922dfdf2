// The typed stores of a transaction, each over one scope of the database and
// refused once the transaction has ended.
#include "SqliteTransactionStore.h"

#include <utility>

#include "SqliteFailure.h"
#include "SqliteHandle.h"

namespace Kestrin::App::Sqlite {

TransactionStore::TransactionStore(std::shared_ptr<Database> database,
                                   std::shared_ptr<TransactionLife> life, std::string scope)
    : database_(std::move(database)), life_(std::move(life)), scope_(std::move(scope)) {}

std::optional<SettingsValue> TransactionStore::load(const std::string& key) const {
    const auto lock = database_->lockConnection();
    if (!life_->open) failEnded(database_->path());
    return database_->read(scope_, key);
}

void TransactionStore::save(const std::string& key, const SettingsValue& value) {
    const auto lock = database_->lockConnection();
    if (!life_->open) failEnded(database_->path());
    database_->write(scope_, key, value);
}

bool TransactionStore::erase(const std::string& key) {
    const auto lock = database_->lockConnection();
    if (!life_->open) failEnded(database_->path());
    return database_->erase(scope_, key);
}

}  // namespace Kestrin::App::Sqlite
