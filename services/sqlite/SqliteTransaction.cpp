// A start's transaction: the database's transaction held from construction
// to commit or destruction, and the stores it gives out while it is open.
#include "SqliteTransaction.h"

#include <utility>

#include "SqliteFailure.h"
#include "SqliteHandle.h"

namespace Kestrin::App::Sqlite {

// Each way of ending passes through one shared flag, life_->open: commit or destruction clears it
// under the connection's lock, and stores still held elsewhere then refuse their calls.
SqliteTransaction::SqliteTransaction(std::shared_ptr<Database> database)
    : database_(std::move(database)), life_(std::make_shared<TransactionLife>()) {
    // If this throws, the destructor never runs; beginTransaction has by then given back its
    // turns, and rolled back if the schema check failed.
    database_->beginTransaction();
}

SqliteTransaction::~SqliteTransaction() {
    const auto lock = database_->lockConnection();
    if (!life_->open) return;
    life_->open = false;
    database_->finishTransaction(false);
}

std::shared_ptr<TransactionStore> SqliteTransaction::store(std::string scope) {
    const auto lock = database_->lockConnection();
    if (!life_->open) failEnded(database_->path());
    return std::make_shared<TransactionStore>(database_, life_, std::move(scope));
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
    if (!life_->open) failEnded(database_->path());
    // Cleared before finishing, because a failed COMMIT is rolled back there and then thrown: the
    // destructor must not finish again and release a turn no longer held.
    life_->open = false;
    database_->finishTransaction(true);
}

void SqliteTransaction::commitWithoutFlush() {
    const auto lock = database_->lockConnection();
    if (!life_->open) failEnded(database_->path());
    life_->open = false;
    // Skip leaves out syncLog, so the call returns without waiting for the log to be synced, and
    // committedLasting_ stays as it was.
    database_->finishTransaction(true, Database::Flush::Skip);
}

}  // namespace Kestrin::App::Sqlite
