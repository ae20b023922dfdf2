#pragma once

// Prepared statements and the cache of a connection's statements, so that
// every value reaches SQLite bound and a start prepares nothing twice.

#include <cstdint>
#include <map>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace Kestrin::App::Sqlite {

// A prepared statement in use: finalized when it goes out of scope, or, for
// one of a StatementCache, reset for its next use. Every value reaches
// SQLite through a bound parameter.
class Statement {
public:
    // Prepares `sql` for one use; ok() tells whether it could be.
    Statement(sqlite3* connection, const char* sql);
    // One that a StatementCache keeps prepared.
    explicit Statement(sqlite3_stmt* cachedStatement);
    Statement(Statement&& other) noexcept;
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement& operator=(Statement&&) = delete;

    bool ok() const { return statement_ != nullptr; }

    void bindBytes(int index, const std::string& bytes);
    void bindInteger(int index, std::int64_t value);

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step();

    // A column of the current row: its bytes (of any form but null), its
    // integer, its real and SQLite's storage class (SQLITE_INTEGER, ...).
    std::string bytes(int column) const;
    std::int64_t integer(int column) const;
    double real(int column) const;
    int storageClass(int column) const;

private:
    sqlite3_stmt* statement_ = nullptr;
    bool owned_ = true;
};

// The statements that every start runs, each parsed once for the
// connection's life.
class StatementCache {
public:
    explicit StatementCache(sqlite3* connection) : connection_(connection) {}
    ~StatementCache();
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    // The prepared statement of `sql`, a string literal (kept by address);
    // null when it cannot be prepared, with the connection's error set.
    sqlite3_stmt* cachedStatement(const char* sql);

private:
    sqlite3* connection_;
    std::map<const char*, sqlite3_stmt*> statements_;
};

}  // namespace Kestrin::App::Sqlite
