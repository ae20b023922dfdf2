// A store's connection to its database file: the open sequence (the
// file-safety checks, the creation of a missing store, SQLite's open through
// the checked file layer, the schema, the integrity check and WAL, in the one
// order that keeps every refusal), its life and its closing in a child of
// fork(), one value's read, write and removal, the transaction with its
// commit, and the copies of a whole store.
#include "Database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <sqlite3.h>

#include <kestrin/filetrust/Descriptor.h>
#include <kestrin/filetrust/PathNames.h>
#include <kestrin/filetrust/TrustedFile.h>
#include <kestrin/services/RuntimeLocksAfterFork.h>
#include <kestrin/services/SqliteProductSettings.h>

#include "CheckedOpenVfs.h"
#include "CreationUndo.h"
#include "CreatorFiles.h"
#include "DatabaseHeader.h"
#include "FileSafety.h"
#include "FileWriterLock.h"
#include "ProcessGuard.h"
#include "SqliteFailure.h"
#include "SqliteValueEncoding.h"
#include "WalWriteLock.h"

namespace Kestrin::App::Sqlite {
namespace {

using Reason = StoreError::Reason;

// The form of `path` that SQLite reads as a file name in a URI.
std::string uriOf(const std::string& path) {
    std::string uri = "file:";
    for (unsigned char c : path) {
        if (c == '%' || c == '?' || c == '#' || c < 0x20 || c >= 0x7f) {
            static const char kHex[] = "0123456789ABCDEF";
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        } else {
            uri += static_cast<char>(c);
        }
    }
    return uri;
}

// What prepareFiles found: the store's folder, open and checked, the file's
// name in it, what fstatat found there (none for a store just created), and
// the name by which SQLite opens the file.
struct PreparedFiles {
    FileTrust::Descriptor folder;
    std::string name;
    std::optional<struct stat> database;
    std::string sqliteName;
};

// Checks everything that can be checked before SQLite opens the file, and
// makes what a missing store needs when it is to be created. The file and
// the files beside it are looked up in the folder that was opened and
// checked, never by their full names again.
PreparedFiles prepareFiles(const std::string& path, const OpenOptions& options,
                           CreationUndo& undo) {
    const bool readOnly = options.access == OpenOptions::Access::ReadOnly;
    const FileTrust::Owners owners =
        readOnly ? FileTrust::Owners::Anyone : FileTrust::Owners::UserOrRoot;
    const std::string folder = FileTrust::parentOf(path);
    PreparedFiles files{FileTrust::openFolder(folder), FileTrust::nameOf(path), std::nullopt, {}};
    if (files.folder) {
        struct stat info {};
        if (FileTrust::examineAt(files.folder.get(), files.name, info)) {
            files.database = info;
        } else if (errno != ENOENT) {
            throw StoreError(Reason::InputOutput, path, FileTrust::systemError("cannot open"));
        }
    } else if (errno != ENOENT) {
        const int failure = errno;
        FileTrust::missingFolders(path, folder);  // names a file where a folder should be
        errno = failure;
        throw StoreError(Reason::InputOutput, path, FileTrust::systemError("cannot open"));
    }
    if (!files.database) {
        if (options.missing == OpenOptions::Missing::Fail || readOnly) {
            errno = ENOENT;
            throw StoreError(Reason::NotFound, path, FileTrust::systemError("cannot open"));
        }
        // The last folder made is the store's, used by its descriptor; one
        // that another process made meanwhile is opened and checked as any.
        if (!files.folder) {
            for (const auto& missingFolder : FileTrust::missingFolders(path, folder)) {
                files.folder = undo.createFolder(missingFolder);
            }
            if (!files.folder) files.folder = FileTrust::openFolder(folder);
        }
        if (!files.folder) {
            throw StoreError(Reason::InputOutput, path, FileTrust::systemError("folder " + folder));
        }
    }
    struct stat folderInfo {};
    if (!FileTrust::examine(files.folder.get(), folderInfo)) {
        throw StoreError(Reason::InputOutput, path, FileTrust::systemError(folder));
    }
    FileTrust::checkTrusted(path, FileTrust::parentOf(path), folderInfo, owners);
    files.sqliteName = sqliteNameOf(path, files.folder.get(), folderInfo);
    // Folders made for the store go again with the undoing of its creation.
    checkPathLength(path, files.sqliteName);
    if (files.database) return files;
    if (::faccessat(files.folder.get(), ".", W_OK, 0) != 0) {
        throw StoreError(Reason::InputOutput, path, FileTrust::systemError("folder " + folder));
    }
    // SQLite opens the private file by the same link-free folder.
    const std::string linkFree = FileTrust::parentOf(files.sqliteName);
    // False: another process was quicker, and its store is checked as any.
    undo.createDatabase(files.folder.get(), [&](const std::string& file) {
        Database::writeSchemaInto(linkFree + "/" + FileTrust::nameOf(file), path, options);
    });
    return files;
}

// Copies every page of `from` into `to` in one step: one read transaction of
// `from` and one write transaction of `to`, which waits for the write lock
// through `to`'s busy handler. Failures are `to`'s, and name `path`.
void copyWhole(sqlite3* to, sqlite3* from, const std::string& path,
               std::chrono::milliseconds timeout, const std::string& context) {
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup) failOnConnection(to, path, timeout, context);
    const int stepped = sqlite3_backup_step(backup, -1);
    const int finished = sqlite3_backup_finish(backup);
    if (stepped != SQLITE_DONE || finished != SQLITE_OK) {
        failOnConnection(to, path, timeout, context);
    }
}

std::int64_t pageSizeOf(sqlite3* connection, const std::string& path) {
    Statement pageSize(connection, "PRAGMA page_size");
    if (!pageSize.ok() || pageSize.step() != SQLITE_ROW) {
        failOnConnection(connection, path, std::chrono::milliseconds(0),
                         "cannot read the page size: ");
    }
    return pageSize.integer(0);
}

// Opens the backup `file` to be read, once it is known to be trusted as a
// store that decides starts is (its user's or root's, in a folder that no
// one else may change, writable by no one else), to be a store of ours of
// a schema this code reads (its opening checks), and to be whole.
std::shared_ptr<Database> openBackup(const std::string& file, std::chrono::milliseconds timeout) {
    const FileTrust::Descriptor folder = FileTrust::openFolder(FileTrust::parentOf(file));
    struct stat info {};
    if (!folder || !FileTrust::examine(folder.get(), info)) {
        throw StoreError(errno == ENOENT ? Reason::NotFound : Reason::InputOutput, file,
                         FileTrust::systemError("cannot open"));
    }
    FileTrust::checkTrusted(file, FileTrust::parentOf(file), info, FileTrust::Owners::UserOrRoot);
    if (!FileTrust::examineAt(folder.get(), FileTrust::nameOf(file), info)) {
        throw StoreError(errno == ENOENT ? Reason::NotFound : Reason::InputOutput, file,
                         FileTrust::systemError("cannot open"));
    }
    FileTrust::checkRegularFileTrusted(file, info, FileTrust::Owners::UserOrRoot);
    OpenOptions options;
    options.missing = OpenOptions::Missing::Fail;
    options.access = OpenOptions::Access::ReadOnly;
    options.busyTimeout = timeout;
    auto backup = Database::open(file, options);
    if (backup->holdsNothing()) {
        throw StoreError(Reason::NotOurs, file, "not a settings database (it holds nothing)");
    }
    if (!backup->integrityOk()) {
        throw StoreError(Reason::Damaged, file, "damaged (integrity_check failed)");
    }
    return backup;
}

}  // namespace

// Holds the transaction lock for the calling thread until it goes,
// unless it is kept for a transaction that outlives it.
class Database::TransactionLock {
public:
    explicit TransactionLock(const Database& database) : database_(&database) {}
    ~TransactionLock() {
        if (!database_) return;
        database_->transactionThread_ = std::thread::id();
        database_->transactionMutex_.unlock();
    }
    TransactionLock(const TransactionLock&) = delete;
    TransactionLock& operator=(const TransactionLock&) = delete;
    void keep() { database_ = nullptr; }

private:
    const Database* database_;
};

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
        // (a writer keeps the write-ahead log's lock), it is left as it is, and the file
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
    // Commits that all skipped the disk stay in the write-ahead log while it is short:
    // a checkpoint would write and sync the file at every usual start, and
    // the next commit would sync the emptied write-ahead log's new header. While the
    // write-ahead log holds a commit that had to last, whichever connection's it was,
    // the last close moves the write-ahead log into the file, so that an installation
    // or a new launch type is in the file alone. A reader cannot
    // checkpoint, and leaves that to the next writer's close.
    // An empty write-ahead log has nothing to move, whatever its last
    // commit was: the file already holds it, and the mark is not read.
    const bool lasting = !readOnly_ && !walEmpty() && lastingCommitInWal();
    statements_.reset();
    if (!lasting && walFrames_ < walCloseFrames_) {
        sqlite3_db_config(connection_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
    sqlite3_close_v2(connection_);
    process_.reset();
}

void Database::closeInChild(std::chrono::milliseconds timeout) {
    const auto lock = lockConnection();
    if (!connection_) return;
    // Only a write transaction's rollback touches the write-ahead log's index; a
    // read-only connection has none.
    std::optional<WalWriteLock> walLock;
    if (!readOnly_ && !sqlite3_get_autocommit(connection_)) walLock.emplace(path_, timeout);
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
bool Database::lastingCommitInWal() {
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

std::shared_ptr<Database> Database::open(const std::string& path, const OpenOptions& options) {
    const InsideForkGate inside(boundedBusyTimeout(options.busyTimeout));
    CreationUndo undo(path);
    try {
        auto database = openChecked(path, options, undo);
        undo.openSucceeded();
        return database;
    } catch (const StoreError& error) {
        const auto reason = error.reason();
        if (reason == Reason::NotOurs || reason == Reason::NewerSchema ||
            reason == Reason::Damaged || reason == Reason::RefusedForSafety) {
            undo.storeRefused();
        }
        throw;
    }
}

std::shared_ptr<Database> Database::openChecked(const std::string& path, const OpenOptions& options,
                                                CreationUndo& undo) {
    const bool readOnly = options.access == OpenOptions::Access::ReadOnly;
    const FileTrust::Owners owners =
        readOnly ? FileTrust::Owners::Anyone : FileTrust::Owners::UserOrRoot;
    const PreparedFiles files = prepareFiles(path, options, undo);
    struct stat info {};
    if (files.database) {
        info = *files.database;
    } else if (!FileTrust::examineAt(files.folder.get(), files.name, info)) {
        throw StoreError(errno == ENOENT ? Reason::NotFound : Reason::InputOutput, path,
                         FileTrust::systemError("cannot open"));
    }
    const FileTrust::FileIdentity identity = FileTrust::checkRegularFileTrusted(path, info, owners);
    auto process = std::make_unique<ProcessGuard>(path, identity, options.busyTimeout);
    const CompanionFiles companions =
        checkCompanionsTrusted(path, files.folder.get(), files.name,
                               readOnly ? FileTrust::Owners::Anyone : FileTrust::Owners::User);
    undo.noteSharedMemory(companions.sharedMemory.has_value());
    if (!readOnly && ::faccessat(files.folder.get(), files.name.c_str(), R_OK | W_OK, 0) != 0) {
        throw StoreError(Reason::InputOutput, path, FileTrust::systemError("file"));
    }

    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) |
                      SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_FULLMUTEX;
    HeaderFacts facts;
    auto connect = [&](const std::string& name, int extraFlags) {
        const ExpectedMainFile expected(path, identity, companions.walSize);
        sqlite3* connection = nullptr;
        const int opened =
            sqlite3_open_v2(name.c_str(), &connection, flags | extraFlags, checkedVfsName());
        if (opened != SQLITE_OK) {
            const std::string cause =
                connection ? sqlite3_errmsg(connection) : sqlite3_errstr(opened);
            sqlite3_close(connection);
            if (expected.refusal()) throw *expected.refusal();
            throw StoreError(Reason::InputOutput, path, cause);
        }
        facts = expected.facts();
        // Until the file is known to be ours, closing must not checkpoint a
        // write-ahead log into it.
        sqlite3_db_config(connection, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        std::shared_ptr<Database> database(new Database(path, connection, options));
        // A transaction writes nothing to the write-ahead log before it commits, so that
        // a child of fork() can roll back one it inherited in its own memory
        // (WalWriteLock.h).
        database->execute("PRAGMA cache_spill=OFF");
        return database;
    };
    // A reader of a WAL database needs its write-ahead log and its shared-memory file,
    // and SQLite makes whichever is missing; a reader makes nothing, and
    // cannot in a read-only folder. With no write-ahead log to read, the file alone is
    // the whole database. A write-ahead log that holds frames (the last usual starts'
    // commits, until it reaches kWalCloseLimit) makes the file alone an
    // older state, or one that a checkpoint left half written: the reader
    // is then refused.
    const auto refuseWalFrames = [&](const std::string& cause, Reason reason) {
        if (companions.walSize > 0) {
            throw StoreError(reason, path,
                             cause +
                                 " (its write-ahead log holds commits, which a reader that "
                                 "cannot open its log and shared memory cannot read)");
        }
    };
    const auto readFileAlone = [&] {
        auto alone = connect(uriOf(files.sqliteName) + "?immutable=1", SQLITE_OPEN_URI);
        alone->holdsNothing_ = alone->checkSchema(true);
        return alone;
    };
    std::shared_ptr<Database> database;
    if (readOnly && (!companions.wal || !companions.sharedMemory)) {
        // The file's own header speaks first: one not ours is refused as such.
        database = readFileAlone();
        refuseWalFrames("cannot be read without making its shared memory", Reason::InputOutput);
    } else if (readOnly) {
        database = connect(files.sqliteName, 0);
        try {
            database->holdsNothing_ = database->checkSchema(true);
        } catch (const StoreError& refused) {
            refuseWalFrames(refused.cause(), refused.reason());
            database = readFileAlone();
        }
    } else {
        database = connect(files.sqliteName, 0);
        if (sqlite3_db_readonly(database->connection_, "main") == 1)
            database->fail("not writable: ");
        // A file whose header is ours needs no schema of its own, but its write-ahead log
        // may hold a newer one. An empty write-ahead log means that the last close moved
        // it into the file (keepWalFiles), and the header, checked as the
        // file was opened, is the whole truth. Frames in it (commits that
        // skipped the disk, a process that died with the store open, one
        // that uses it now) get the store checked as a whole. A damaged page
        // is otherwise found by SQLite when a start reads it.
        if (facts.empty) {
            database->prepareSchema();
            database->checkQuickly();
        } else if (companions.walSize > 0) {
            database->checkSchemaAndIntegrity();
        } else {
            database->schemaUnchecked_ = true;
        }
        if (!facts.inWal) database->switchToWal();
        database->keepWalFiles(facts.pageSize);
    }
    sqlite3_db_config(database->connection_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    database->process_ = std::move(process);
    database->process_->attach(database.get());
    return database;
}

void Database::writeSchemaInto(const std::string& file, const std::string& store,
                               const OpenOptions& options) {
    // Through the checked layer, as every store's opening, so that its
    // syncs are made again when a signal interrupts them; the file is the
    // empty one that the creation made.
    const std::optional<FileTrust::FileIdentity> identity = FileTrust::identityOf(file);
    if (!identity)
        throw StoreError(Reason::InputOutput, store, FileTrust::systemError("cannot create"));
    const ExpectedMainFile expected(file, *identity, 0);
    sqlite3* connection = nullptr;
    const int opened = sqlite3_open_v2(
        file.c_str(), &connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, checkedVfsName());
    if (opened != SQLITE_OK) {
        const std::string cause = connection ? sqlite3_errmsg(connection) : sqlite3_errstr(opened);
        sqlite3_close(connection);
        if (expected.refusal()) throw *expected.refusal();
        throw StoreError(Reason::InputOutput, store, "cannot create: " + cause);
    }
    // The store's own name in its messages; the file is this opening's alone.
    Database database(store, connection, options);
    database.prepareSchema();
    database.switchToWal();
}

// The header checks that the file's first bytes allow, made again through
// SQLite: another process may have created the schema meanwhile, and a
// write-ahead log may hold a newer one.
bool Database::checkSchema(bool allowFresh) const {
    auto pragma = [this](const char* sql) {
        Statement statement(connection_, sql);
        if (!statement.ok() || statement.step() != SQLITE_ROW) {
            if ((sqlite3_errcode(connection_) & 0xff) == SQLITE_NOTADB) {
                throw StoreError(
                    Reason::NotOurs, path_,
                    std::string("not a settings database (") + sqlite3_errmsg(connection_) + ")");
            }
            fail("");
        }
        return statement.integer(0);
    };
    const auto applicationId = pragma("PRAGMA application_id");
    const auto schemaVersion = pragma("PRAGMA user_version");
    // Only a fresh file is told by its objects; a store's two numbers say
    // all that is checked of it, and a start checks them once per
    // transaction, so the count is not paid for there.
    if (allowFresh && applicationId == 0 && schemaVersion == 0 &&
        pragma("SELECT count(*) FROM sqlite_schema") == 0) {
        return true;
    }
    checkIdentity(path_, applicationId, schemaVersion);
    return false;
}

// Creates the schema of a fresh file, in one transaction that waits for
// SQLite's write lock, so that of many first starts at once exactly one creates it and the
// others find it made. It is made in a rollback journal, so that the file's
// own header says it is ours before any process switches it to WAL.
void Database::prepareSchema() {
    inTransaction("BEGIN IMMEDIATE", [this] {
        if (!checkSchema(true)) return;
        const std::string schema =
            "CREATE TABLE settings ("
            " scope BLOB NOT NULL, key BLOB NOT NULL, kind INTEGER NOT NULL, value,"
            " PRIMARY KEY (scope, key)) WITHOUT ROWID;"
            "PRAGMA application_id=" +
            std::to_string(kApplicationId) +
            ";"
            "PRAGMA user_version=" +
            std::to_string(SqliteProductSettings::kSchemaVersion) + ";";
        if (sqlite3_exec(connection_, schema.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            fail("cannot create the schema: ");
        }
    });
}

// Within a transaction that is open: the schema of a store whose opening
// found it in the header alone, checked again once, in case a write-ahead log that was
// empty then has since received a newer one. A write transaction that found
// the write-ahead log empty reads the file's header again instead of asking
// SQLite: while it holds the write lock no frame can be added, so the file
// holds every commit, and its header is the store's.
void Database::checkSchemaOnce(bool walEmpty) const {
    if (!schemaUnchecked_) return;
    if (!walEmpty || !checkFileHeader()) checkSchema(false);
    schemaUnchecked_ = false;
}

// Checks the file's header as the opening did; false when it cannot be read
// whole, which SQLite's own reads then explain.
bool Database::checkFileHeader() const {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(connection_, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        !file || !file->pMethods) {
        return false;
    }
    unsigned char header[kHeaderSize];
    if (file->pMethods->xRead(file, header, static_cast<int>(kHeaderSize), 0) != SQLITE_OK) {
        return false;
    }
    checkHeader(path_, header, kHeaderSize, 0);
    return true;
}

// The write-ahead log and the shared memory stay between starts: making, sizing,
// mapping and removing them at every first open and last close was most of
// what a start cost. A last close after a commit that waited for the disk
// checkpoints the write-ahead log and empties it; commits that skip the disk leave
// theirs in the write-ahead log up to kWalCloseLimit (~Database). No checkpoint leaves
// it longer than kWalSizeLimit.
void Database::keepWalFiles(std::int64_t pageSize) {
    int keep = 1;
    if (sqlite3_file_control(connection_, "main", SQLITE_FCNTL_PERSIST_WAL, &keep) != SQLITE_OK) {
        throw StoreError(Reason::InputOutput, path_, "cannot keep the write-ahead log");
    }
    const std::string limit = "PRAGMA journal_size_limit=" + std::to_string(kWalSizeLimit);
    execute(limit.c_str());
    // Each commit decides whether it waits for the disk (finishTransaction,
    // WalCommit): FULL syncs where a commit that must last needs it, and a
    // commit that skips the disk leaves that one sync out.
    execute("PRAGMA synchronous=FULL");
    // The header that the opening checked gives the page size, except for a
    // store just created, whose SQLite is asked.
    const auto frameBytes = pageSize > 0 ? pageSize : pageSizeOf(connection_, path_);
    walCloseFrames_ = static_cast<int>(kWalCloseLimit / frameBytes);
    walCheckpointFrames_ = static_cast<int>(kWalSizeLimit / frameBytes);
    sqlite3_wal_hook(connection_, &Database::afterCommit, this);
}

// Called by SQLite after each commit with the frames that the write-ahead log holds: a
// connection that stays open checkpoints, as SQLite's own automatic
// checkpoint would, once they fill kWalSizeLimit; a last close checks them
// against kWalCloseLimit.
int Database::afterCommit(void* database, sqlite3* connection, const char* name, int frames) {
    auto* self = static_cast<Database*>(database);
    self->walFrames_ = frames;
    if (frames >= self->walCheckpointFrames_) {
        sqlite3_wal_checkpoint_v2(connection, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
    return SQLITE_OK;
}

// Both checks of a store that exists, in one read transaction: they see one
// state of it, and a start takes SQLite's locks once instead of four times.
void Database::checkSchemaAndIntegrity() {
    inTransaction("BEGIN", [this] {
        checkSchema(false);
        checkQuickly();
    });
}

// A damaged store is refused rather than written further.
void Database::checkQuickly() {
    Statement check(connection_, "PRAGMA quick_check(1)");
    if (!check.ok() || check.step() != SQLITE_ROW) fail("quick_check failed: ");
    const std::string verdict = check.bytes(0);
    if (verdict != "ok") {
        throw StoreError(Reason::Damaged, path_, "damaged (quick_check: " + verdict + ")");
    }
}

// The switch needs every other connection out of the way, and SQLite does
// not wait for that itself: it is retried until the busy timeout is spent.
void Database::switchToWal() {
    const auto began = std::chrono::steady_clock::now();
    const auto deadline = began + busy_.timeout();
    busy_.forget();
    for (;;) {
        {
            Statement wal(connection_, "PRAGMA journal_mode=WAL");
            if (wal.ok() && wal.step() == SQLITE_ROW && wal.bytes(0) == "wal") return;
        }
        const int code = sqlite3_errcode(connection_) & 0xff;
        const auto now = std::chrono::steady_clock::now();
        if ((code != SQLITE_BUSY && code != SQLITE_LOCKED && code != SQLITE_OK) ||
            now >= deadline) {
            busy_.waitedAtLeast(std::chrono::duration_cast<std::chrono::milliseconds>(now - began));
            fail("cannot use WAL: ");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

Database::TransactionLock Database::lockTransaction() const {
    refuseIfInherited();
    if (transactionThread_.load() == std::this_thread::get_id()) refuseNestedStart(path_);
    const auto began = std::chrono::steady_clock::now();
    if (!transactionMutex_.try_lock_for(busy_.timeout())) {
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - began);
        throw StoreError(
            StoreError::Reason::Busy, path_,
            "another thread holds the database (waited " + std::to_string(waited.count()) + " ms)");
    }
    transactionThread_ = std::this_thread::get_id();
    return TransactionLock(*this);
}

void Database::readCommitted(const std::function<void()>& read) const {
    if (transactionThread_.load() == std::this_thread::get_id()) {
        const auto lock = lockConnection();
        refuseIfInherited();
        read();
        return;
    }
    // The connection is shared by every thread of this store: a read made
    // while another thread's transaction is open would see its writes,
    // which it may yet roll back. One read transaction then makes the
    // whole read see one committed state.
    const TransactionLock transaction = lockTransaction();
    const auto lock = lockConnection();
    inTransaction("BEGIN", [&] {
        checkSchemaOnce(false);
        read();
    });
}

void Database::lockedOutsideTransaction(Copy copy, const std::function<void()>& work) const {
    refuseIfInherited();
    std::unique_ptr<FileWriterLock> writerLock;
    if (copy == Copy::Writing && process_) {
        writerLock = std::make_unique<FileWriterLock>(process_->identity(), path_, busy_.timeout());
    }
    const TransactionLock transaction = lockTransaction();
    const auto lock = lockConnection();
    work();
}

std::uint64_t Database::beginTransaction() {
    refuseIfInherited();
    // Before any lock: a runtime lock that a child can never take
    // stops it here, where it holds nothing that other starts wait for.
    passRuntimeLocksAfterFork();
    // The file's writer lock first, then the transaction lock: a thread
    // that waits for the connection then holds no writer lock that another
    // one waits for.
    std::unique_ptr<FileWriterLock> writerLock;
    if (!readOnly_ && process_) {
        writerLock = std::make_unique<FileWriterLock>(process_->identity(), path_, busy_.timeout());
    }
    TransactionLock transaction = lockTransaction();
    const auto lock = lockConnection();
    execute(readOnly_ ? "BEGIN" : "BEGIN IMMEDIATE");
    try {
        // No other writer fills the write-ahead log while this transaction holds its
        // write lock: found empty, the file holds every commit.
        walEmptyAtBegin_ = !readOnly_ && walEmpty();
        checkSchemaOnce(walEmptyAtBegin_);
        changesAtBegin_ = sqlite3_total_changes(connection_);
    } catch (...) {
        sqlite3_exec(connection_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    fileWriterLock_ = std::move(writerLock);
    transaction.keep();
    openTransaction_ = ++lastTransaction_;
    return openTransaction_;
}

void Database::finishTransaction(bool commit, Flush flush) {
    {
        // Ended for its stores even when a child of fork() cannot end it.
        const auto lock = lockConnection();
        openTransaction_ = 0;
    }
    // A transaction that a child of fork() inherited is its parent's to end.
    if (inherited()) {
        if (commit) refuseIfInherited();
        return;
    }
    const auto writerLock = std::move(fileWriterLock_);
    const TransactionLock transaction(*this);  // taken when the transaction began
    const auto lock = lockConnection();
    if (!commit) {
        sqlite3_exec(connection_, "ROLLBACK", nullptr, nullptr, nullptr);
        return;
    }
    // A transaction that changed nothing writes nothing to the write-ahead log, and
    // has nothing to sync. The count's older, narrower form serves (the
    // store needs SQLite 3.33, not 3.37): only whether it moved is asked,
    // and no transaction changes two thousand million rows.
    const bool lasting =
        flush == Flush::Wait && sqlite3_total_changes(connection_) != changesAtBegin_;
    // Nothing reaches the write-ahead log before COMMIT (cache_spill is off), so the
    // mark is in the commit's frames.
    const WalCommit walCommit(
        walFile(), lasting ? WalCommit::Kind::MustLast : WalCommit::Kind::MaySkipTheDisk);
    try {
        // The mark of a commit that had to last is out of date once the
        // file holds every commit; it is dropped with the next one.
        if (lasting) {
            write(kStoreScope, kLastingCommitKey, SettingsValue(true));
        } else if (walEmptyAtBegin_ && sqlite3_total_changes(connection_) != changesAtBegin_) {
            erase(kStoreScope, kLastingCommitKey);
        }
        if (sqlite3_exec(connection_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) fail("");
    } catch (...) {
        sqlite3_exec(connection_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    if (walCommit.outcome() == WalCommit::Outcome::NotLasting) {
        throw StoreError(StoreError::Reason::NotLasting, path_,
                         "recorded, but the disk did not confirm that the commit lasts, and it "
                         "could not be taken back");
    }
}

sqlite3_file* Database::walFile() const {
    sqlite3_file* log = nullptr;
    if (sqlite3_file_control(connection_, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) !=
            SQLITE_OK ||
        !log || !log->pMethods) {
        return nullptr;
    }
    return log;
}

bool Database::walEmpty() const {
    sqlite3_file* log = walFile();
    sqlite3_int64 size = -1;
    return log && log->pMethods->xFileSize(log, &size) == SQLITE_OK && size == 0;
}

void Database::backupInto(const std::string& file) const {
    // The backup is made beside its name, in a folder that only its user
    // (or root) may change, so that the file that SQLite writes by name is
    // the one made for it, and no one can put another in its place.
    const std::string folderPath = FileTrust::parentOf(file);
    const std::string name = FileTrust::nameOf(file);
    const FileTrust::Descriptor folder = FileTrust::openFolder(folderPath);
    struct stat folderInfo {};
    if (!folder || !FileTrust::examine(folder.get(), folderInfo)) {
        throw StoreError(Reason::InputOutput, file,
                         FileTrust::systemError("cannot open the folder"));
    }
    FileTrust::checkTrusted(file, FileTrust::parentOf(file), folderInfo,
                            FileTrust::Owners::UserOrRoot);
    struct stat existing {};
    if (FileTrust::examineAt(folder.get(), name, existing)) {
        throw StoreError(Reason::RefusedForSafety, file,
                         "refused: something is there already (a backup never replaces nor "
                         "follows a file)");
    }
    if (errno != ENOENT)
        throw StoreError(Reason::InputOutput, file, FileTrust::systemError("cannot open"));
    const std::string linkFree = sqliteNameOf(file, folder.get(), folderInfo);
    checkPathLength(file, linkFree);
    removeDeadCreators(folder.get(), name);

    CreatorFile made(folder.get(), folderPath, name, file);
    sqlite3* copy = nullptr;
    const int opened = sqlite3_open_v2(
        (FileTrust::parentOf(linkFree) + "/" + FileTrust::nameOf(made.path())).c_str(), &copy,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> closing(copy, &sqlite3_close);
    if (opened != SQLITE_OK) {
        throw StoreError(Reason::InputOutput, file,
                         std::string("cannot create: ") +
                             (copy ? sqlite3_errmsg(copy) : sqlite3_errstr(opened)));
    }
    // Outside any transaction of the store's connection: the copy's own
    // read transaction sees every commit, those still in the write-ahead log included.
    lockedOutsideTransaction(Copy::Reading, [&] {
        copyWhole(copy, connection_, file, busy_.timeout(), "backup failed: ");
    });
    if (sqlite3_close(closing.release()) != SQLITE_OK) {
        throw StoreError(Reason::InputOutput, file, "backup failed: cannot close the copy");
    }
    made.makeLasting();
    switch (made.place()) {
        case CreatorFile::Placement::Placed: return;
        case CreatorFile::Placement::Taken:
            throw StoreError(Reason::RefusedForSafety, file,
                             "refused: a file took the name while the backup was made (a backup "
                             "never replaces a file)");
        case CreatorFile::Placement::Lost: break;
    }
    throw StoreError(Reason::InputOutput, file,
                     "backup failed: the new file was removed before it was in place");
}

void Database::restoreFrom(const std::string& file) {
    refuseIfInherited();
    if (readOnly_) {
        throw StoreError(Reason::InputOutput, path_,
                         "restore refused: the store is open read-only");
    }
    const auto backup = openBackup(file, busy_.timeout());
    const Database& source = *backup;
    if (process_ && source.process_ && process_->identity() == source.process_->identity()) {
        throw StoreError(Reason::InputOutput, path_, "restore refused: the backup is the store");
    }
    // The locks of a transaction: no other thread of this process writes
    // the file meanwhile, and SQLite's write lock, which the copy takes,
    // keeps other processes out.
    lockedOutsideTransaction(Copy::Writing, [&] {
        const auto sourceLock = source.lockConnection();
        // SQLite copies into a store in WAL mode only pages of its own size.
        const auto storePage = pageSizeOf(connection_, path_);
        const auto backupPage = pageSizeOf(source.connection_, source.path_);
        if (storePage != backupPage) {
            throw StoreError(Reason::InputOutput, path_,
                             "restore refused: the backup's pages are " +
                                 std::to_string(backupPage) + " bytes, the store's " +
                                 std::to_string(storePage));
        }
        // The copy commits as one transaction of this connection: its pages
        // go into the store's own write-ahead log after every frame that it held, so
        // that nothing of the write-ahead log before can undo it, and the write-ahead log is synced
        // before anyone sees them.
        const WalCommit walCommit(walFile(), WalCommit::Kind::MustLast);
        copyWhole(connection_, source.connection_, path_, busy_.timeout(), "restore failed: ");
        if (walCommit.outcome() == WalCommit::Outcome::NotLasting) {
            throw StoreError(Reason::NotLasting, path_,
                             "restored, but the disk did not confirm that the restore lasts");
        }
        // The copied schema is the backup's, checked when it was opened.
        schemaUnchecked_ = false;
    });
    // Marked as a commit that had to last, so that the last close moves it
    // into the file, as it does a start that recorded a launch type.
    beginTransaction();
    try {
        write(kStoreScope, kLastingCommitKey, SettingsValue(true));
    } catch (...) {
        finishTransaction(false);
        throw;
    }
    finishTransaction(true);
}

}  // namespace Kestrin::App::Sqlite
