// A product's settings in one SQLite database file: the public face of the
// store, which hands its opening, listing and transactions to this folder's roles.
#include <utility>

#include <kestrin/services/SqliteProductSettings.h>

#include "Database.h"
#include "SqliteListing.h"
#include "SqliteTransaction.h"

namespace Kestrin::App {

// Keeps no settings itself: every call goes to the one Database that open() obtained and the
// constructor took over. An opening that throws leaves no object behind, since Database::open runs
// before the constructor. Reads and writes of single values have no method here; they go through
// the stores of a transaction from beginTransaction().
std::shared_ptr<SqliteProductSettings> SqliteProductSettings::open(const std::string& path,
                                                                   const OpenOptions& options) {
    return std::shared_ptr<SqliteProductSettings>(
        new SqliteProductSettings(Sqlite::Database::open(path, options)));
}

SqliteProductSettings::SqliteProductSettings(std::shared_ptr<Sqlite::Database> database)
    : database_(std::move(database)) {}

SqliteProductSettings::~SqliteProductSettings() = default;

const std::string& SqliteProductSettings::location() const { return database_->path(); }

std::vector<std::string> SqliteProductSettings::applications() const {
    return Sqlite::listApplications(*database_);
}

void SqliteProductSettings::forEachEntry(
    const std::optional<std::string>& application,
    const std::function<void(const ListedEntry&)>& visit) const {
    Sqlite::listEntries(*database_, application, visit);
}

std::unique_ptr<ISettingsTransaction> SqliteProductSettings::beginTransaction() {
    // The transaction gets its own share of the database, so it stays usable after this object is
    // gone. Its constructor begins the database's transaction, so a failure to begin is thrown
    // from here.
    return std::make_unique<Sqlite::SqliteTransaction>(database_);
}

bool SqliteProductSettings::integrityOk() const { return database_->integrityOk(); }

void SqliteProductSettings::backupTo(const std::string& file) const { database_->backupInto(file); }

void SqliteProductSettings::restoreFrom(const std::string& file) { database_->restoreFrom(file); }

}  // namespace Kestrin::App
