// SQLite's failures in StoreError's reasons: the one mapping that every
// connection of the store throws through.
#include "SqliteFailure.h"

#include <cerrno>
#include <cstring>

#include <sqlite3.h>

#include <kestrin/services/StoreError.h>

namespace Kestrin::App::Sqlite {

using Reason = StoreError::Reason;

void failOnConnection(sqlite3* connection, const std::string& path,
                      std::chrono::milliseconds waited, const std::string& context) {
    const int code = sqlite3_errcode(connection) & 0xff;
    // SQLite reports some writes into a full file system as I/O errors.
    const int systemError = sqlite3_system_errno(connection);
    if (code == SQLITE_FULL ||
        (code == SQLITE_IOERR && (systemError == ENOSPC || systemError == EDQUOT))) {
        throw StoreError(
            Reason::DiskFull, path,
            context + "disk full (" +
                (systemError ? std::strerror(systemError) : sqlite3_errmsg(connection)) + ")");
    }
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED) {
        throw StoreError(Reason::Busy, path,
                         context + "another process holds the database (waited " +
                             std::to_string(waited.count()) + " ms)");
    }
    const std::string cause = context + sqlite3_errmsg(connection);
    if (code == SQLITE_NOTADB) throw StoreError(Reason::NotOurs, path, cause);
    if (code == SQLITE_CORRUPT) throw StoreError(Reason::Damaged, path, cause);
    throw StoreError(Reason::InputOutput, path, cause);
}

void failEnded(const std::string& path) {
    throw StoreError(Reason::InputOutput, path, "the transaction of this store has ended");
}

}  // namespace Kestrin::App::Sqlite
