// A store's connection: its life and its closing in a child of fork(), its
// statements, and one value's read, write and removal.
#include "SqliteHandle.h"

#include <optional>
#include <utility>

#include <sqlite3.h>

#include "LogWriteLock.h"
#include "ProcessGuard.h"
#include "SqliteFailure.h"
#include "SqliteTurn.h"
#include "SqliteValueEncoding.h"

namespace Kestrin::App::Sqlite {

using Reason = StoreError::Reason;

Database::Database(std::string path, sqlite3* connection, const OpenOptions& options)
    : path_(std::move(path)),
      connection_(connection),
      busy_(options.busyTimeout),
      readOnly_(options.access == OpenOptions::Access::ReadOnly),
      statements_(std::make_unique<StatementCache>(connection)) {
    busy_.install(connection);
}

Database::~Database() {
    const InsideForkGate inside(busy_.timeout());
    // From here on no opening in a child closes it for us.
    if (process_) process_->detach();
    if (inherited()) {
        // A child of fork() must not act for its parent: the connection is
        // closed in the child's memory alone. When even that cannot be done
        // (a writer keeps the log's lock), it is left as it is, and the file
        // stays refused to this process.
        try {
            closeInChild(busy_.timeout());
        } catch (const StoreError&) {}
        if (connection_) {
            (void)statements_.release();
            (void)process_.release();
        }
        return;
    }
    // Commits that all skipped the disk stay in the log while it is short:
    // a checkpoint would write and sync the file at every usual start, and
    // the next commit would sync the emptied log's new header. While the
    // log holds a commit that had to last, whichever connection's it was,
    // the last close moves the log into the file, so that an installation
    // or a new launch type is in the file alone. A reader cannot
    // checkpoint, and leaves that to the next writer's close.
    const bool lasting = !readOnly_ && lastingCommitInLog();
    statements_.reset();
    if (!lasting && logFrames_ < logCloseFrames_) {
        sqlite3_db_config(connection_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
    sqlite3_close_v2(connection_);
    process_.reset();
}

void Database::closeInChild(std::chrono::milliseconds timeout) {
    const auto lock = lockConnection();
    if (!connection_) return;
    // Only a write transaction's rollback touches the log's index; a
    // read-only connection has none.
    std::optional<LogWriteLock> logLock;
    if (!readOnly_ && !sqlite3_get_autocommit(connection_)) logLock.emplace(path_, timeout);
    statements_.reset();
    sqlite3_db_config(connection_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close_v2(connection_);
    connection_ = nullptr;
}

sqlite3_stmt* Database::cachedStatement(const char* sql) {
    sqlite3_stmt* statement = statements_->cachedStatement(sql);
    if (!statement) fail("");
    return statement;
}

Statement Database::prepared(const char* sql) const {
    Statement statement(connection_, sql);
    if (!statement.ok()) fail("");
    return statement;
}
void Database::fail(const std::string& context) const {
    failOnConnection(connection_, path_, busy_.waited(), context);
}

void Database::execute(const char* sql) const {
    busy_.forget();
    if (sqlite3_exec(connection_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail("");
}

void Database::inTransaction(const char* begin, const std::function<void()>& work) const {
    execute(begin);
    try {
        work();
        execute("COMMIT");
    } catch (...) {
        sqlite3_exec(connection_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}
std::optional<SettingsValue> Database::read(const std::string& scope, const std::string& key) {
    const auto lock = lockConnection();
    refuseIfInherited();
    if (holdsNothing_) return std::nullopt;
    Statement statement(
        cachedStatement("SELECT kind, value FROM settings WHERE scope = ?1 AND key = ?2"));
    statement.bindBytes(1, scope);
    statement.bindBytes(2, key);
    const int result = statement.step();
    if (result == SQLITE_DONE) return std::nullopt;
    if (result != SQLITE_ROW) fail("read failed: ");
    return valueOfKind(statement.integer(0), statement, 1);
}

void Database::write(const std::string& scope, const std::string& key, const SettingsValue& value) {
    const auto lock = lockConnection();
    refuseIfInherited();
    if (readOnly_) {
        throw StoreError(Reason::InputOutput, path_, "write refused: the store is open read-only");
    }
    // Most writes change a value that is there (a start's counts and
    // times): a plain update finds it in one search of the table and is
    // quicker to prepare, on the connection that each start opens anew,
    // than the insert that handles both; that insert runs only when the
    // update found nothing.
    auto run = [&](const char* sql) {
        Statement statement(cachedStatement(sql));
        statement.bindBytes(1, scope);
        statement.bindBytes(2, key);
        statement.bindInteger(3, static_cast<std::int64_t>(kindCodeOf(value)));
        bindValue(statement, 4, value);
        if (statement.step() != SQLITE_DONE) fail("write failed: ");
    };
    run("UPDATE settings SET kind = ?3, value = ?4 WHERE scope = ?1 AND key = ?2");
    if (sqlite3_changes(connection_) > 0) return;
    run("INSERT INTO settings (scope, key, kind, value)"
        " VALUES (?1, ?2, ?3, ?4) ON CONFLICT (scope, key)"
        " DO UPDATE SET kind = excluded.kind, value = excluded.value");
}

bool Database::erase(const std::string& scope, const std::string& key) {
    const auto lock = lockConnection();
    refuseIfInherited();
    if (readOnly_) {
        throw StoreError(Reason::InputOutput, path_, "remove refused: the store is open read-only");
    }
    Statement statement(cachedStatement("DELETE FROM settings WHERE scope = ?1 AND key = ?2"));
    statement.bindBytes(1, scope);
    statement.bindBytes(2, key);
    if (statement.step() != SQLITE_DONE) fail("remove failed: ");
    return sqlite3_changes(connection_) > 0;
}
bool Database::lastingCommitInLog() {
    try {
        return read(kStoreScope, kLastingCommitKey).has_value();
    } catch (const StoreError&) {
        return true;
    }
}

bool Database::inherited() const { return process_ && process_->inherited(); }

void Database::refuseIfInherited() const {
    if (process_) process_->checkNotInherited();
}

bool Database::integrityOk() const {
    bool ok = false;
    readCommitted([&] {
        Statement statement(connection_, "PRAGMA integrity_check");
        ok = statement.ok() && statement.step() == SQLITE_ROW && statement.bytes(0) == "ok";
    });
    return ok;
}

}  // namespace Kestrin::App::Sqlite
