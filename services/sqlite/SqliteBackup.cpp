// The copies of a whole store through SQLite's backup interface: a backup
// into a new private file that is moved into place only once it lasts, and
// a restore that writes a backup's pages through the store's own connection,
// in its write turn, so that they go into its own log like any commit.
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <string>

#include <sqlite3.h>

#include <kestrin/services/StoreError.h>

#include "CheckedOpenVfs.h"
#include "CreatorFiles.h"
#include "FileSafety.h"
#include "SqliteFailure.h"
#include "SqliteHandle.h"
#include "SqliteTurn.h"

namespace Kestrin::App::Sqlite {
namespace {

using Reason = StoreError::Reason;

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
    const FileTrust::Descriptor folder = FileTrust::openFolder(parentOf(file));
    struct stat info {};
    if (!folder || !FileTrust::examine(folder.get(), info)) {
        throw StoreError(errno == ENOENT ? Reason::NotFound : Reason::InputOutput, file,
                         systemError("cannot open"));
    }
    checkFolderTrusted(file, info, Owners::UserOrRoot);
    if (!FileTrust::examineAt(folder.get(), nameOf(file), info)) {
        throw StoreError(errno == ENOENT ? Reason::NotFound : Reason::InputOutput, file,
                         systemError("cannot open"));
    }
    checkDatabaseFileTrusted(file, info, Owners::UserOrRoot);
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

void Database::backupInto(const std::string& file) const {
    // The backup is made beside its name, in a folder that only its user
    // (or root) may change, so that the file that SQLite writes by name is
    // the one made for it, and no one can put another in its place.
    const std::string folderPath = parentOf(file);
    const std::string name = nameOf(file);
    const FileTrust::Descriptor folder = FileTrust::openFolder(folderPath);
    struct stat folderInfo {};
    if (!folder || !FileTrust::examine(folder.get(), folderInfo)) {
        throw StoreError(Reason::InputOutput, file, systemError("cannot open the folder"));
    }
    checkFolderTrusted(file, folderInfo, Owners::UserOrRoot);
    struct stat existing {};
    if (FileTrust::examineAt(folder.get(), name, existing)) {
        throw StoreError(Reason::RefusedForSafety, file,
                         "refused: something is there already (a backup never replaces nor "
                         "follows a file)");
    }
    if (errno != ENOENT) throw StoreError(Reason::InputOutput, file, systemError("cannot open"));
    const std::string linkFree = sqliteNameOf(file, folder.get(), folderInfo);
    checkPathLength(file, linkFree);
    removeDeadCreators(folder.get(), name);

    CreatorFile made(folder.get(), folderPath, name, file);
    sqlite3* copy = nullptr;
    const int opened =
        sqlite3_open_v2((parentOf(linkFree) + "/" + nameOf(made.path())).c_str(), &copy,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> closing(copy, &sqlite3_close);
    if (opened != SQLITE_OK) {
        throw StoreError(Reason::InputOutput, file,
                         std::string("cannot create: ") +
                             (copy ? sqlite3_errmsg(copy) : sqlite3_errstr(opened)));
    }
    // Outside any transaction of the store's connection: the copy's own
    // read transaction sees every commit, those still in the log included.
    inTurnOutsideTransaction(Copy::Reading, [&] {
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
    // The turns of a transaction: no other thread of this process writes
    // the file meanwhile, and SQLite's write lock, which the copy takes,
    // keeps other processes out.
    inTurnOutsideTransaction(Copy::Writing, [&] {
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
        // go into the store's own log after every frame that it held, so
        // that nothing of the log before can undo it, and the log is synced
        // before anyone sees them.
        const LogCommit logCommit(logFile(), LogCommit::Kind::MustLast);
        copyWhole(connection_, source.connection_, path_, busy_.timeout(), "restore failed: ");
        if (logCommit.outcome() == LogCommit::Outcome::NotLasting) {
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
