// The open sequence of a store: the file-safety checks, the creation of a
// missing store, SQLite's open through the checked file layer, the schema,
// the integrity check and WAL, in the one order that keeps every refusal.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>
#include <utility>

#include <sqlite3.h>

#include <kestrin/services/SqliteProductSettings.h>

#include "CheckedOpenVfs.h"
#include "CreationUndo.h"
#include "CreatorFiles.h"
#include "DatabaseHeader.h"
#include "FileSafety.h"
#include "ProcessGuard.h"
#include "SqliteHandle.h"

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
    const Owners owners = readOnly ? Owners::Anyone : Owners::UserOrRoot;
    const std::string folder = parentOf(path);
    PreparedFiles files{FileTrust::openFolder(folder), nameOf(path), std::nullopt, {}};
    if (files.folder) {
        struct stat info {};
        if (FileTrust::examineAt(files.folder.get(), files.name, info)) {
            files.database = info;
        } else if (errno != ENOENT) {
            throw StoreError(Reason::InputOutput, path, systemError("cannot open"));
        }
    } else if (errno != ENOENT) {
        const int failure = errno;
        missingFolders(path, folder);  // names a file where a folder should be
        errno = failure;
        throw StoreError(Reason::InputOutput, path, systemError("cannot open"));
    }
    if (!files.database) {
        if (options.missing == OpenOptions::Missing::Fail || readOnly) {
            errno = ENOENT;
            throw StoreError(Reason::NotFound, path, systemError("cannot open"));
        }
        // The last folder made is the store's, used by its descriptor; one
        // that another process made meanwhile is opened and checked as any.
        if (!files.folder) {
            for (const auto& missingFolder : missingFolders(path, folder)) {
                files.folder = undo.createFolder(missingFolder);
            }
            if (!files.folder) files.folder = FileTrust::openFolder(folder);
        }
        if (!files.folder) {
            throw StoreError(Reason::InputOutput, path, systemError("folder " + folder));
        }
    }
    struct stat folderInfo {};
    if (!FileTrust::examine(files.folder.get(), folderInfo)) {
        throw StoreError(Reason::InputOutput, path, systemError(folder));
    }
    checkFolderTrusted(path, folderInfo, owners);
    files.sqliteName = sqliteNameOf(path, files.folder.get(), folderInfo);
    // Folders made for the store go again with the undoing of its creation.
    checkPathLength(path, files.sqliteName);
    if (files.database) return files;
    if (::faccessat(files.folder.get(), ".", W_OK, 0) != 0) {
        throw StoreError(Reason::InputOutput, path, systemError("folder " + folder));
    }
    // SQLite opens the private file by the same link-free folder.
    const std::string linkFree = parentOf(files.sqliteName);
    // False: another process was quicker, and its store is checked as any.
    undo.createDatabase(files.folder.get(), [&](const std::string& file) {
        Database::writeSchemaInto(linkFree + "/" + nameOf(file), path, options);
    });
    return files;
}

}  // namespace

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
    const Owners owners = readOnly ? Owners::Anyone : Owners::UserOrRoot;
    const PreparedFiles files = prepareFiles(path, options, undo);
    struct stat info {};
    if (files.database) {
        info = *files.database;
    } else if (!FileTrust::examineAt(files.folder.get(), files.name, info)) {
        throw StoreError(errno == ENOENT ? Reason::NotFound : Reason::InputOutput, path,
                         systemError("cannot open"));
    }
    const FileIdentity identity = checkDatabaseFileTrusted(path, info, owners);
    auto process = std::make_unique<ProcessGuard>(path, identity, options.busyTimeout);
    const CompanionFiles companions = checkCompanionsTrusted(
        path, files.folder.get(), files.name, readOnly ? Owners::Anyone : Owners::User);
    undo.noteSharedMemory(companions.sharedMemory.has_value());
    if (!readOnly && ::faccessat(files.folder.get(), files.name.c_str(), R_OK | W_OK, 0) != 0) {
        throw StoreError(Reason::InputOutput, path, systemError("file"));
    }

    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) |
                      SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_FULLMUTEX;
    HeaderFacts facts;
    auto connect = [&](const std::string& name, int extraFlags) {
        const ExpectedMainFile expected(path, identity, companions.logSize);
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
        // A transaction writes nothing to the log before it commits, so that
        // a child of fork() can roll back one it inherited in its own memory
        // (LogWriteLock.h).
        database->execute("PRAGMA cache_spill=OFF");
        return database;
    };
    // A reader of a WAL database needs its log and its shared-memory file,
    // and SQLite makes whichever is missing; a reader makes nothing, and
    // cannot in a read-only folder. With no log to read, the file alone is
    // the whole database. A log that holds frames (the last usual starts'
    // commits, until it reaches kLogCloseLimit) makes the file alone an
    // older state, or one that a checkpoint left half written: the reader
    // is then refused.
    const auto refuseLogFrames = [&](const std::string& cause, Reason reason) {
        if (companions.logSize > 0) {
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
    if (readOnly && (!companions.log || !companions.sharedMemory)) {
        // The file's own header speaks first: one not ours is refused as such.
        database = readFileAlone();
        refuseLogFrames("cannot be read without making its shared memory", Reason::InputOutput);
    } else if (readOnly) {
        database = connect(files.sqliteName, 0);
        try {
            database->holdsNothing_ = database->checkSchema(true);
        } catch (const StoreError& refused) {
            refuseLogFrames(refused.cause(), refused.reason());
            database = readFileAlone();
        }
    } else {
        database = connect(files.sqliteName, 0);
        if (sqlite3_db_readonly(database->connection_, "main") == 1)
            database->fail("not writable: ");
        // A file whose header is ours needs no schema of its own, but its log
        // may hold a newer one. An empty log means that the last close moved
        // it into the file (keepLogFiles), and the header, checked as the
        // file was opened, is the whole truth. Frames in it (commits that
        // skipped the disk, a process that died with the store open, one
        // that uses it now) get the store checked as a whole. A damaged page
        // is otherwise found by SQLite when a start reads it.
        if (facts.empty) {
            database->prepareSchema();
            database->checkQuickly();
        } else if (companions.logSize > 0) {
            database->checkSchemaAndIntegrity();
        } else {
            database->schemaUnchecked_ = true;
        }
        if (!facts.inWal) database->switchToWal();
        database->keepLogFiles();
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
    const std::optional<FileIdentity> identity = identityOf(file);
    if (!identity) throw StoreError(Reason::InputOutput, store, systemError("cannot create"));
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
    const auto objects = pragma("SELECT count(*) FROM sqlite_schema");
    if (allowFresh && applicationId == 0 && schemaVersion == 0 && objects == 0) return true;
    checkIdentity(path_, applicationId, schemaVersion);
    return false;
}

// Creates the schema of a fresh file, in one transaction that waits its
// turn, so that of many first starts at once exactly one creates it and the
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
// found it in the header alone, checked again once, in case a log that was
// empty then has since received a newer one.
void Database::checkSchemaOnce() const {
    if (!schemaUnchecked_) return;
    checkSchema(false);
    schemaUnchecked_ = false;
}

// The log and the shared memory stay between starts: making, sizing,
// mapping and removing them at every first open and last close was most of
// what a start cost. A last close after a commit that waited for the disk
// checkpoints the log and empties it; commits that skip the disk leave
// theirs in the log up to kLogCloseLimit (~Database). No checkpoint leaves
// it longer than kLogSizeLimit.
void Database::keepLogFiles() {
    int keep = 1;
    if (sqlite3_file_control(connection_, "main", SQLITE_FCNTL_PERSIST_WAL, &keep) != SQLITE_OK) {
        throw StoreError(Reason::InputOutput, path_, "cannot keep the write-ahead log");
    }
    const std::string limit = "PRAGMA journal_size_limit=" + std::to_string(kLogSizeLimit);
    execute(limit.c_str());
    // Each commit decides whether it waits for the disk (finishTransaction,
    // LogCommit): FULL syncs where a commit that must last needs it, and a
    // commit that skips the disk leaves that one sync out.
    execute("PRAGMA synchronous=FULL");
    Statement pageSize(connection_, "PRAGMA page_size");
    if (!pageSize.ok() || pageSize.step() != SQLITE_ROW || pageSize.integer(0) <= 0) {
        fail("cannot read the page size: ");
    }
    const auto frameBytes = pageSize.integer(0);
    logCloseFrames_ = static_cast<int>(kLogCloseLimit / frameBytes);
    logCheckpointFrames_ = static_cast<int>(kLogSizeLimit / frameBytes);
    sqlite3_wal_hook(connection_, &Database::afterCommit, this);
}

// Called by SQLite after each commit with the frames that the log holds: a
// connection that stays open checkpoints, as SQLite's own automatic
// checkpoint would, once they fill kLogSizeLimit; a last close checks them
// against kLogCloseLimit.
int Database::afterCommit(void* database, sqlite3* connection, const char* name, int frames) {
    auto* self = static_cast<Database*>(database);
    self->logFrames_ = frames;
    if (frames >= self->logCheckpointFrames_) {
        sqlite3_wal_checkpoint_v2(connection, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
    return SQLITE_OK;
}

// Both checks of a store that exists, in one read transaction: they see one
// state of it, and a start pays for one turn at the locks instead of four.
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
}  // namespace Kestrin::App::Sqlite
