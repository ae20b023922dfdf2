// The stores a start reads and writes, and the transaction that gives them
// out: the typed store over one scope of the database, usable only while
// the transaction is open, so that no start is decided outside its turn.
#include "SqliteTransaction.h"

#include <utility>

#include <kestrin/services/StoreError.h>

#include "Database.h"

namespace Kestrin::App::Sqlite {

void failEnded(const Database& database) {
    throw StoreError(StoreError::Reason::InputOutput, database.path(),
                     "the transaction of this store has ended");
}

SqliteValueStore::SqliteValueStore(std::shared_ptr<Database> database,
                                   std::shared_ptr<TransactionState> state, std::string scope)
    : database_(std::move(database)), state_(std::move(state)), scope_(std::move(scope)) {}

std::optional<SettingsValue> SqliteValueStore::load(const std::string& key) const {
    const auto lock = database_->lockConnection();
    if (!state_->open) failEnded(*database_);
    return database_->read(scope_, key);
}

void SqliteValueStore::save(const std::string& key, const SettingsValue& value) {
    const auto lock = database_->lockConnection();
    if (!state_->open) failEnded(*database_);
    database_->write(scope_, key, value);
}

bool SqliteValueStore::erase(const std::string& key) {
    const auto lock = database_->lockConnection();
    if (!state_->open) failEnded(*database_);
    return database_->erase(scope_, key);
}

SqliteTransaction::SqliteTransaction(std::shared_ptr<Database> database)
    : database_(std::move(database)), state_(std::make_shared<TransactionState>()) {
    database_->beginTransaction();
}

SqliteTransaction::~SqliteTransaction() {
    const auto lock = database_->lockConnection();
    if (!state_->open) return;
    state_->open = false;
    database_->finishTransaction(false);
}

std::shared_ptr<SqliteValueStore> SqliteTransaction::store(std::string scope) {
    const auto lock = database_->lockConnection();
    if (!state_->open) failEnded(*database_);
    return std::make_shared<SqliteValueStore>(database_, state_, std::move(scope));
}

std::shared_ptr<IProductSettingsManager> SqliteTransaction::productStore() {
    return store(kProductScope);
}

std::shared_ptr<IApplicationSettingsManager> SqliteTransaction::applicationStore(
    const std::string& application) {
    return store(kApplicationScopePrefix + application);
}

void SqliteTransaction::commit() {
    const auto lock = database_->lockConnection();
    if (!state_->open) failEnded(*database_);
    state_->open = false;
    database_->finishTransaction(true);
}

}  // namespace Kestrin::App::Sqlite
