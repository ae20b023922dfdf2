// Prepared statements, their bindings and columns, and the cache that keeps
// a connection's statements prepared between starts.
#include "Statement.h"

#include <utility>

#include <sqlite3.h>

namespace Kestrin::App::Sqlite {

// Carries SQLite statements from binding through step() to reading columns, under two kinds of
// ownership. One prepared here from SQL is finalized by its destructor; one taken from
// StatementCache is only reset and unbound, and the cache finalizes it at its own end. So the
// cache must outlive the Statements that use its pointers, and a cached statement serves one user
// at a time.
Statement::Statement(sqlite3* connection, const char* sql) {
    if (sqlite3_prepare_v2(connection, sql, -1, &statement_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement_);
        statement_ = nullptr;
    }
}

Statement::Statement(sqlite3_stmt* cachedStatement) : statement_(cachedStatement), owned_(false) {}

// The source keeps a null pointer, so its destructor leaves the moved statement alone.
Statement::Statement(Statement&& other) noexcept
    : statement_(std::exchange(other.statement_, nullptr)), owned_(other.owned_) {}

Statement::~Statement() {
    if (owned_) {
        sqlite3_finalize(statement_);
    } else if (statement_) {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
}

void Statement::bindBytes(int index, const std::string& bytes) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's string may end
    // before step().
    sqlite3_bind_blob(statement_, index, bytes.data(), static_cast<int>(bytes.size()),
                      SQLITE_TRANSIENT);
}

void Statement::bindInteger(int index, std::int64_t value) {
    sqlite3_bind_int64(statement_, index, value);
}

int Statement::step() { return sqlite3_step(statement_); }

std::string Statement::bytes(int column) const {
    const auto* data = static_cast<const char*>(sqlite3_column_blob(statement_, column));
    const int size = sqlite3_column_bytes(statement_, column);
    // SQLite gives a null pointer for a zero-length blob as well as for NULL; both become an empty
    // string.
    return data ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(statement_, column);
}

double Statement::real(int column) const { return sqlite3_column_double(statement_, column); }

int Statement::storageClass(int column) const { return sqlite3_column_type(statement_, column); }

StatementCache::~StatementCache() {
    // Must run before the connection is closed.
    for (const auto& [sql, statement] : statements_) sqlite3_finalize(statement);
}

sqlite3_stmt* StatementCache::cachedStatement(const char* sql) {
    const auto found = statements_.find(sql);
    if (found != statements_.end()) return found->second;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(connection_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
        SQLITE_OK) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    statements_.emplace(sql, statement);
    return statement;
}

}  // namespace Kestrin::App::Sqlite
