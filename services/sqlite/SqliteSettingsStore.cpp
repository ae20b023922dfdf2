#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include <sqlite3.h>

#include <kestrin/services/SqliteSettingsStore.h>

namespace Kestrin::App {
namespace {

// Marks a database as one of ours ("KLTS").
constexpr int kApplicationId = 0x4B4C5453;
constexpr int kBusyTimeoutMilliseconds = 30000;
const char* const kProductScope = "product";
const char* const kApplicationScopePrefix = "application/";

enum class Kind : int { String = 0, Int32 = 1, Int64 = 2, Bool = 3 };

std::string parentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string systemError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Creates `folder` and its missing parents, owner-only.
void makeFolders(const std::string& database, const std::string& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode))
            throw SettingsDatabaseError(database, folder + " is not a folder");
        return;
    }
    if (errno != ENOENT) throw SettingsDatabaseError(database, systemError(folder.c_str()));
    makeFolders(database, parentOf(folder));
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw SettingsDatabaseError(database, systemError(("cannot create " + folder).c_str()));
    }
}

// Creates the database file owner-only when it does not exist yet.
void makeFile(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) throw SettingsDatabaseError(path, "not a regular file");
        return;
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) throw SettingsDatabaseError(path, systemError("cannot create"));
    if (fd >= 0) ::close(fd);
}

// A prepared statement, finalized when it goes out of scope. Every value
// reaches SQLite through a bound parameter.
class Statement {
public:
    Statement(sqlite3* connection, const char* sql) {
        if (sqlite3_prepare_v2(connection, sql, -1, &statement_, nullptr) != SQLITE_OK) {
            statement_ = nullptr;
        }
    }
    Statement(Statement&& other) noexcept : statement_(std::exchange(other.statement_, nullptr)) {}
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return statement_ != nullptr; }

    void bindBytes(int index, const std::string& bytes) {
        sqlite3_bind_blob(statement_, index, bytes.data(), static_cast<int>(bytes.size()),
                          SQLITE_TRANSIENT);
    }
    void bindInteger(int index, std::int64_t value) {
        sqlite3_bind_int64(statement_, index, value);
    }

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return sqlite3_step(statement_); }

    std::string bytes(int column) const {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(statement_, column));
        const int size = sqlite3_column_bytes(statement_, column);
        return data ? std::string(data, static_cast<std::size_t>(size)) : std::string();
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }

private:
    sqlite3_stmt* statement_ = nullptr;
};

// A prepared statement, or the database's error naming `path`.
Statement prepared(sqlite3* connection, const char* sql, const std::string& path) {
    Statement statement(connection, sql);
    if (!statement.ok()) throw SettingsDatabaseError(path, sqlite3_errmsg(connection));
    return statement;
}

SettingsValue valueOf(const Statement& row, int kindColumn, int valueColumn) {
    switch (static_cast<Kind>(row.integer(kindColumn))) {
        case Kind::Int32: return static_cast<std::int32_t>(row.integer(valueColumn));
        case Kind::Int64: return row.integer(valueColumn);
        case Kind::Bool: return row.integer(valueColumn) != 0;
        default: return row.bytes(valueColumn);
    }
}

}  // namespace

std::shared_ptr<SettingsDatabase> SettingsDatabase::open(const std::string& path, Missing missing) {
    struct stat info {};
    if (missing == Missing::Fail && ::stat(path.c_str(), &info) != 0) {
        throw SettingsDatabaseError(path, systemError("cannot open"));
    }
    const std::string folder = parentOf(path);
    makeFolders(path, folder);
    if (::access(folder.c_str(), W_OK) != 0) {
        throw SettingsDatabaseError(path, systemError(("folder " + folder).c_str()));
    }
    makeFile(path);
    if (::access(path.c_str(), R_OK | W_OK) != 0)
        throw SettingsDatabaseError(path, systemError("file"));

    sqlite3* connection = nullptr;
    const int opened = sqlite3_open_v2(path.c_str(), &connection,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (opened != SQLITE_OK) {
        const std::string cause = connection ? sqlite3_errmsg(connection) : sqlite3_errstr(opened);
        sqlite3_close(connection);
        throw SettingsDatabaseError(path, cause);
    }
    std::shared_ptr<SettingsDatabase> database(new SettingsDatabase(path, connection));
    if (sqlite3_db_readonly(connection, "main") == 1) database->fail("not writable");
    sqlite3_busy_timeout(connection, kBusyTimeoutMilliseconds);
    database->prepareSchema();
    return database;
}

SettingsDatabase::SettingsDatabase(std::string path, sqlite3* connection)
    : path_(std::move(path)), connection_(connection) {}

SettingsDatabase::~SettingsDatabase() { sqlite3_close_v2(connection_); }

void SettingsDatabase::fail(const std::string& what) const {
    throw SettingsDatabaseError(path_, what);
}

void SettingsDatabase::execute(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(connection_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string cause = message ? message : sqlite3_errmsg(connection_);
        sqlite3_free(message);
        fail(cause);
    }
}

// Looks before it writes: a file that is not ours, or of a newer schema, is
// left exactly as it was.
void SettingsDatabase::prepareSchema() {
    auto pragma = [this](const char* sql) {
        Statement statement(connection_, sql);
        if (!statement.ok() || statement.step() != SQLITE_ROW) {
            fail(std::string("not a settings database (") + sqlite3_errmsg(connection_) + ")");
        }
        return statement.integer(0);
    };
    const auto applicationId = pragma("PRAGMA application_id");
    const auto schemaVersion = pragma("PRAGMA user_version");
    const auto objects = pragma("SELECT count(*) FROM sqlite_schema");

    const bool fresh = applicationId == 0 && schemaVersion == 0 && objects == 0;
    if (!fresh) {
        if (applicationId != kApplicationId) fail("not a settings database of ours");
        if (schemaVersion > kSchemaVersion) {
            fail("written by a newer schema (" + std::to_string(schemaVersion) +
                 "); this program reads schema " + std::to_string(kSchemaVersion));
        }
        if (schemaVersion < 1) fail("not a settings database of ours (no schema)");
    }

    {
        Statement wal(connection_, "PRAGMA journal_mode=WAL");
        if (!wal.ok() || wal.step() != SQLITE_ROW || wal.bytes(0) != "wal") {
            fail(std::string("cannot use WAL: ") + sqlite3_errmsg(connection_));
        }
    }
    if (!fresh) return;

    // Another process may be creating it at the same moment: both may run this.
    execute("BEGIN IMMEDIATE");
    const std::string schema =
        "CREATE TABLE IF NOT EXISTS settings ("
        " scope BLOB NOT NULL, key BLOB NOT NULL, kind INTEGER NOT NULL, value,"
        " PRIMARY KEY (scope, key)) WITHOUT ROWID;"
        "PRAGMA application_id=" +
        std::to_string(kApplicationId) +
        ";"
        "PRAGMA user_version=" +
        std::to_string(kSchemaVersion) +
        ";"
        "COMMIT;";
    try {
        execute(schema.c_str());
    } catch (const SettingsDatabaseError& error) {
        sqlite3_exec(connection_, "ROLLBACK", nullptr, nullptr, nullptr);
        fail("cannot create the schema: " + error.cause());
    }
}

std::optional<SettingsValue> SettingsDatabase::read(const std::string& scope,
                                                    const std::string& key) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Statement statement = prepared(
        connection_, "SELECT kind, value FROM settings WHERE scope = ?1 AND key = ?2", path_);
    statement.bindBytes(1, scope);
    statement.bindBytes(2, key);
    const int result = statement.step();
    if (result == SQLITE_DONE) return std::nullopt;
    if (result != SQLITE_ROW) fail(std::string("read failed: ") + sqlite3_errmsg(connection_));
    return valueOf(statement, 0, 1);
}

void SettingsDatabase::write(const std::string& scope, const std::string& key, const Value& value) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Statement statement = prepared(connection_,
                                   "INSERT INTO settings (scope, key, kind, value)"
                                   " VALUES (?1, ?2, ?3, ?4) ON CONFLICT (scope, key)"
                                   " DO UPDATE SET kind = excluded.kind, value = excluded.value",
                                   path_);
    statement.bindBytes(1, scope);
    statement.bindBytes(2, key);
    statement.bindInteger(3, static_cast<int>(value.index()));
    if (const auto* text = std::get_if<std::string>(&value)) {
        statement.bindBytes(4, *text);
    } else if (const auto* int32 = std::get_if<std::int32_t>(&value)) {
        statement.bindInteger(4, *int32);
    } else if (const auto* int64 = std::get_if<std::int64_t>(&value)) {
        statement.bindInteger(4, *int64);
    } else {
        statement.bindInteger(4, std::get<bool>(value) ? 1 : 0);
    }
    if (statement.step() != SQLITE_DONE)
        fail(std::string("write failed: ") + sqlite3_errmsg(connection_));
}

bool SettingsDatabase::erase(const std::string& scope, const std::string& key) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Statement statement =
        prepared(connection_, "DELETE FROM settings WHERE scope = ?1 AND key = ?2", path_);
    statement.bindBytes(1, scope);
    statement.bindBytes(2, key);
    if (statement.step() != SQLITE_DONE)
        fail(std::string("remove failed: ") + sqlite3_errmsg(connection_));
    return sqlite3_changes(connection_) > 0;
}

std::map<std::string, SettingsValue> SettingsDatabase::entries(const std::string& scope) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Statement statement = prepared(
        connection_, "SELECT key, kind, value FROM settings WHERE scope = ?1 ORDER BY key", path_);
    statement.bindBytes(1, scope);
    std::map<std::string, SettingsValue> entries;
    int result;
    while ((result = statement.step()) == SQLITE_ROW) {
        entries.emplace(statement.bytes(0), valueOf(statement, 1, 2));
    }
    if (result != SQLITE_DONE) fail(std::string("read failed: ") + sqlite3_errmsg(connection_));
    return entries;
}

std::map<std::string, std::size_t> SettingsDatabase::applications() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Scopes from "application/" up to, not including, "application0".
    Statement statement = prepared(connection_,
                                   "SELECT scope, count(*) FROM settings WHERE scope >= ?1"
                                   " AND scope < ?2 GROUP BY scope ORDER BY scope",
                                   path_);
    std::string prefix = kApplicationScopePrefix;
    std::string end = prefix;
    end.back() = static_cast<char>(end.back() + 1);
    statement.bindBytes(1, prefix);
    statement.bindBytes(2, end);
    std::map<std::string, std::size_t> applications;
    int result;
    while ((result = statement.step()) == SQLITE_ROW) {
        applications.emplace(statement.bytes(0).substr(prefix.size()),
                             static_cast<std::size_t>(statement.integer(1)));
    }
    if (result != SQLITE_DONE) fail(std::string("read failed: ") + sqlite3_errmsg(connection_));
    return applications;
}

bool SettingsDatabase::integrityOk() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Statement statement(connection_, "PRAGMA integrity_check");
    return statement.ok() && statement.step() == SQLITE_ROW && statement.bytes(0) == "ok";
}

std::shared_ptr<SqliteSettingsStore> SettingsDatabase::productStore() {
    return std::make_shared<SqliteSettingsStore>(shared_from_this(), kProductScope);
}

std::shared_ptr<SqliteSettingsStore> SettingsDatabase::applicationStore(
    const std::string& application) {
    return std::make_shared<SqliteSettingsStore>(shared_from_this(),
                                                 kApplicationScopePrefix + application);
}

SettingsDatabase::Transaction::Transaction(SettingsDatabase& database)
    : database_(database), lock_(database.mutex_) {
    database_.execute("BEGIN IMMEDIATE");
}

SettingsDatabase::Transaction::~Transaction() {
    if (open_) sqlite3_exec(database_.connection_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void SettingsDatabase::Transaction::commit() {
    database_.execute("COMMIT");
    open_ = false;
}

SqliteSettingsStore::SqliteSettingsStore(std::shared_ptr<SettingsDatabase> database,
                                         std::string scope)
    : database_(std::move(database)), scope_(std::move(scope)) {}

template <typename T>
T SqliteSettingsStore::read(const std::string& key, const T& defaultValue) const {
    const auto value = database_->read(scope_, key);
    if (!value) return defaultValue;
    const T* typed = std::get_if<T>(&*value);
    return typed ? *typed : defaultValue;
}

bool SqliteSettingsStore::contains(const std::string& key) const {
    return database_->read(scope_, key).has_value();
}
bool SqliteSettingsStore::remove(const std::string& key) { return database_->erase(scope_, key); }
void SqliteSettingsStore::setInt(const std::string& key, std::int32_t value) {
    database_->write(scope_, key, value);
}
void SqliteSettingsStore::setString(const std::string& key, const std::string& value) {
    database_->write(scope_, key, value);
}
void SqliteSettingsStore::setBool(const std::string& key, bool value) {
    database_->write(scope_, key, value);
}
void SqliteSettingsStore::setInt64(const std::string& key, std::int64_t value) {
    database_->write(scope_, key, value);
}
bool SqliteSettingsStore::getBool(const std::string& key, bool defaultValue) const {
    return read(key, defaultValue);
}
std::int64_t SqliteSettingsStore::getInt64(const std::string& key,
                                           std::int64_t defaultValue) const {
    return read(key, defaultValue);
}
std::int32_t SqliteSettingsStore::getInt(const std::string& key, std::int32_t defaultValue) const {
    return read(key, defaultValue);
}
std::string SqliteSettingsStore::getString(const std::string& key,
                                           const std::string& defaultValue) const {
    return read(key, defaultValue);
}
std::map<std::string, SettingsValue> SqliteSettingsStore::entries() const {
    return database_->entries(scope_);
}

}  // namespace Kestrin::App
