// A start's transaction: the database's transaction held from construction
// to commit or destruction, and the stores over one scope each that it
// gives out, refused once it has ended.
#include "SqliteTransaction.h"

#include <utility>

#include <kestrin/services/Names.h>
#include <kestrin/services/StoreError.h>

#include "Database.h"
#include "SqliteFailure.h"

namespace Kestrin::App::Sqlite {

// Begins the database's transaction and keeps the number it was given; the stores handed out carry
// the same number with a scope of their own. Each operation takes the connection lock, checks that
// number and only then touches the database, so check and action cannot be split by another
// thread's commit. Only the object built here finishes the transaction from its destructor.
SqliteTransaction::SqliteTransaction(std::shared_ptr<Database> database)
    : database_(std::move(database)), transaction_(0), scope_(kProductScope), ends_(true) {
    // If this throws, the destructor does not run, so no transaction that was never begun gets
    // finished.
    transaction_ = database_->beginTransaction();
}

SqliteTransaction::SqliteTransaction(std::shared_ptr<Database> database, std::uint64_t transaction,
                                     std::string scope)
    : database_(std::move(database)),
      transaction_(transaction),
      scope_(std::move(scope)),
      ends_(false) {}

SqliteTransaction::~SqliteTransaction() {
    if (!ends_) return;
    const auto lock = database_->lockConnection();
    // After a commit the number is no longer the open one, and nothing is left to do; otherwise
    // the transaction is finished without committing.
    if (!database_->transactionOpen(transaction_)) return;
    database_->finishTransaction(false);
}

void SqliteTransaction::checkOpen() const {
    // Compares numbers, not just whether some transaction is open: a store of transaction 7 is
    // refused while 8 is open.
    if (!database_->transactionOpen(transaction_)) failEnded(database_->path());
}

std::shared_ptr<SqliteTransaction> SqliteTransaction::store(std::string scope) const {
    const auto lock = database_->lockConnection();
    checkOpen();
    // The constructor is private, so make_shared cannot reach it.
    return std::shared_ptr<SqliteTransaction>(
        new SqliteTransaction(database_, transaction_, std::move(scope)));
}

std::shared_ptr<IProductSettingsManager> SqliteTransaction::productStore() {
    return store(kProductScope);
}

std::shared_ptr<IApplicationSettingsManager> SqliteTransaction::applicationStore(
    const std::string& application) {
    const std::string fault = ApplicationNameFault(application);
    // Checked before the prefix is added, so a refused name never becomes a scope.
    if (!fault.empty()) throw StoreError(StoreError::Reason::BadName, database_->path(), fault);
    return store(kApplicationScopePrefix + application);
}

void SqliteTransaction::end(bool commit, bool flush) {
    const auto lock = database_->lockConnection();
    // A second commit throws here.
    checkOpen();
    database_->finishTransaction(commit, flush ? Database::Flush::Wait : Database::Flush::Skip);
}

void SqliteTransaction::commit() { end(true, true); }

void SqliteTransaction::commitWithoutFlush() { end(true, false); }

std::optional<SettingsValue> SqliteTransaction::load(const std::string& key) const {
    const auto lock = database_->lockConnection();
    checkOpen();
    return database_->read(scope_, key);
}

void SqliteTransaction::save(const std::string& key, const SettingsValue& value) {
    const auto lock = database_->lockConnection();
    checkOpen();
    database_->write(scope_, key, value);
}

bool SqliteTransaction::erase(const std::string& key) {
    const auto lock = database_->lockConnection();
    checkOpen();
    return database_->erase(scope_, key);
}

}  // namespace Kestrin::App::Sqlite
