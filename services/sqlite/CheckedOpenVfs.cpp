// The checked file layer: SQLite's default one, with an open of a main
// database that checks the file it opened: the one the safety checks found
// at its path, with a header of ours; a write-ahead log whose commit syncs
// are skipped, retried or undone as each commit asks; and every other
// file's syncs made again while a signal interrupts them.
#include "CheckedOpenVfs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <mutex>
#include <string>

#include <sqlite3.h>

#include <kestrin/filetrust/FileIdentity.h>

namespace Kestrin::App::Sqlite {

// A file as SQLite sees it: the system layer's file right after this head;
// and, for a write-ahead log, what the commit being made asks of its sync.
struct WalFile {
    sqlite3_file head;
    sqlite3_file* system;
    WalCommit::Kind kind;
    bool committing;
    // The first byte that the commit wrote, -1 before it writes: the frames
    // from there on are the commit's, or the write-ahead log's new header and the
    // commit's frames when it starts the write-ahead log anew.
    sqlite3_int64 firstWrite;
    // Whether the commit wrote a frame yet, past the write-ahead log's header.
    bool frameWritten;
    bool notLasting;
};

namespace {

thread_local ExpectedMainFile* tExpected = nullptr;

sqlite3_vfs gChecked;
sqlite3_vfs* gSystem = nullptr;

// Refuses `file`, just opened, unless `path` still names it, it is the file
// `identity` that the safety checks found there, and its header is ours;
// returns what the header says.
HeaderFacts checkOpened(sqlite3_file* file, const std::string& path,
                        const FileTrust::FileIdentity& identity, std::size_t walSize) {
    int moved = 0;
    const bool movedKnown =
        file->pMethods->xFileControl(file, SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK;
    if ((movedKnown && moved != 0) || FileTrust::identityOf(path) != identity) {
        throw StoreError(StoreError::Reason::RefusedForSafety, path,
                         "refused: the file was replaced by another between its checks and "
                         "its opening");
    }
    // A store's file holds a whole header: it is read at once, and only a
    // shorter file (one being created, or not a database) is measured, to
    // check the bytes that it has.
    std::string header(kHeaderSize, '\0');
    const int read = file->pMethods->xRead(file, header.data(), static_cast<int>(header.size()), 0);
    if (read == SQLITE_IOERR_SHORT_READ) {
        sqlite3_int64 size = 0;
        if (file->pMethods->xFileSize(file, &size) != SQLITE_OK) {
            throw StoreError(StoreError::Reason::InputOutput, path, "cannot examine the file");
        }
        // Read again at the length measured: another process may be filling it.
        header.assign(std::min<std::size_t>(static_cast<std::size_t>(size), kHeaderSize), '\0');
        if (!header.empty() &&
            file->pMethods->xRead(file, header.data(), static_cast<int>(header.size()), 0) !=
                SQLITE_OK) {
            throw StoreError(StoreError::Reason::InputOutput, path,
                             "cannot read the file's header");
        }
    } else if (read != SQLITE_OK) {
        throw StoreError(StoreError::Reason::InputOutput, path, "cannot read the file's header");
    }
    return checkHeader(path, reinterpret_cast<const unsigned char*>(header.data()), header.size(),
                       walSize);
}

// The system layer's methods, called with the system layer itself.
int fullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    return gSystem->xFullPathname(gSystem, name, size, out);
}
int deleteFile(sqlite3_vfs*, const char* name, int syncDirectory) {
    return gSystem->xDelete(gSystem, name, syncDirectory);
}
int access(sqlite3_vfs*, const char* name, int flags, int* result) {
    return gSystem->xAccess(gSystem, name, flags, result);
}
void* dlOpen(sqlite3_vfs*, const char* name) { return gSystem->xDlOpen(gSystem, name); }
void dlError(sqlite3_vfs*, int size, char* out) { gSystem->xDlError(gSystem, size, out); }
void (*dlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
    return gSystem->xDlSym(gSystem, handle, symbol);
}
void dlClose(sqlite3_vfs*, void* handle) { gSystem->xDlClose(gSystem, handle); }
int randomness(sqlite3_vfs*, int size, char* out) {
    return gSystem->xRandomness(gSystem, size, out);
}
int sleep(sqlite3_vfs*, int microseconds) { return gSystem->xSleep(gSystem, microseconds); }
int currentTime(sqlite3_vfs*, double* now) { return gSystem->xCurrentTime(gSystem, now); }
int lastError(sqlite3_vfs*, int size, char* out) {
    return gSystem->xGetLastError(gSystem, size, out);
}
int currentTimeInt64(sqlite3_vfs*, sqlite3_int64* now) {
    return gSystem->xCurrentTimeInt64(gSystem, now);
}

// The write-ahead log's header: a commit's frames come after it.
constexpr sqlite3_int64 kWalHeaderSize = 32;
// Enough for any signal that interrupts a sync; a sync that is interrupted
// without end is a failure like any other.
constexpr int kSyncTries = 64;

WalFile* walOf(sqlite3_file* file) { return reinterpret_cast<WalFile*>(file); }
sqlite3_file* systemOf(sqlite3_file* file) { return walOf(file)->system; }

int walClose(sqlite3_file* file) { return systemOf(file)->pMethods->xClose(systemOf(file)); }
int walRead(sqlite3_file* file, void* out, int size, sqlite3_int64 offset) {
    return systemOf(file)->pMethods->xRead(systemOf(file), out, size, offset);
}
int walWrite(sqlite3_file* file, const void* data, int size, sqlite3_int64 offset) {
    WalFile* wal = walOf(file);
    if (wal->committing && (wal->firstWrite < 0 || offset < wal->firstWrite)) {
        wal->firstWrite = offset;
    }
    if (wal->committing && offset >= kWalHeaderSize) wal->frameWritten = true;
    return wal->system->pMethods->xWrite(wal->system, data, size, offset);
}
int walTruncate(sqlite3_file* file, sqlite3_int64 size) {
    return systemOf(file)->pMethods->xTruncate(systemOf(file), size);
}

// The system layer's sync, again while a signal interrupts it.
int syncRetried(sqlite3_file* file, int flags) {
    int synced = SQLITE_OK;
    for (int attempt = 0; attempt < kSyncTries; ++attempt) {
        synced = file->pMethods->xSync(file, flags);
        if (synced == SQLITE_OK) return synced;
        int error = 0;
        if (file->pMethods->xFileControl(file, SQLITE_FCNTL_LAST_ERRNO, &error) != SQLITE_OK ||
            error != EINTR) {
            break;
        }
    }
    return synced;
}

int walSync(sqlite3_file* file, int flags) {
    WalFile* wal = walOf(file);
    if (!wal->committing) return syncRetried(wal->system, flags);
    if (wal->kind == WalCommit::Kind::MaySkipTheDisk) {
        // The sync of a write-ahead log that the commit starts anew comes after its
        // header alone, before any frame, and is made at every level; the
        // one after the frames is the commit's.
        if (!wal->frameWritten) return syncRetried(wal->system, flags);
        wal->committing = false;
        return SQLITE_OK;
    }
    const int synced = syncRetried(wal->system, flags);
    if (synced == SQLITE_OK || wal->firstWrite < 0) return synced;
    wal->committing = false;
    if (wal->system->pMethods->xTruncate(wal->system, wal->firstWrite) == SQLITE_OK) {
        // Lasting if the disk allows it now; the cut is already what every
        // process reads.
        (void)syncRetried(wal->system, flags);
        return synced;
    }
    wal->notLasting = true;
    return SQLITE_OK;
}

int walFileSize(sqlite3_file* file, sqlite3_int64* size) {
    return systemOf(file)->pMethods->xFileSize(systemOf(file), size);
}
int walLock(sqlite3_file* file, int level) {
    return systemOf(file)->pMethods->xLock(systemOf(file), level);
}
int walUnlock(sqlite3_file* file, int level) {
    return systemOf(file)->pMethods->xUnlock(systemOf(file), level);
}
int walCheckReservedLock(sqlite3_file* file, int* out) {
    return systemOf(file)->pMethods->xCheckReservedLock(systemOf(file), out);
}
int walFileControl(sqlite3_file* file, int operation, void* argument) {
    return systemOf(file)->pMethods->xFileControl(systemOf(file), operation, argument);
}
int walSectorSize(sqlite3_file* file) {
    return systemOf(file)->pMethods->xSectorSize(systemOf(file));
}
int walDeviceCharacteristics(sqlite3_file* file) {
    return systemOf(file)->pMethods->xDeviceCharacteristics(systemOf(file));
}

// Shared memory and mappings, which SQLite asks of the main database.
int walShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
    return systemOf(file)->pMethods->xShmMap(systemOf(file), region, size, extend, out);
}
int walShmLock(sqlite3_file* file, int offset, int count, int flags) {
    return systemOf(file)->pMethods->xShmLock(systemOf(file), offset, count, flags);
}
void walShmBarrier(sqlite3_file* file) { systemOf(file)->pMethods->xShmBarrier(systemOf(file)); }
int walShmUnmap(sqlite3_file* file, int remove) {
    return systemOf(file)->pMethods->xShmUnmap(systemOf(file), remove);
}
int walFetch(sqlite3_file* file, sqlite3_int64 offset, int size, void** out) {
    return systemOf(file)->pMethods->xFetch(systemOf(file), offset, size, out);
}
int walUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* mapped) {
    return systemOf(file)->pMethods->xUnfetch(systemOf(file), offset, mapped);
}

// Every file but a write-ahead log: the system layer's, with its syncs retried.
int fileSync(sqlite3_file* file, int flags) { return syncRetried(systemOf(file), flags); }

// The methods of version 3, passing all but the sync on to the system layer.
constexpr sqlite3_io_methods methodsSyncingBy(int (*sync)(sqlite3_file*, int)) {
    return {
        3,
        walClose,
        walRead,
        walWrite,
        walTruncate,
        sync,
        walFileSize,
        walLock,
        walUnlock,
        walCheckReservedLock,
        walFileControl,
        walSectorSize,
        walDeviceCharacteristics,
        walShmMap,
        walShmLock,
        walShmBarrier,
        walShmUnmap,
        walFetch,
        walUnfetch,
    };
}

const sqlite3_io_methods kWalMethods = methodsSyncingBy(walSync);
const sqlite3_io_methods kFileMethods = methodsSyncingBy(fileSync);

// Opens `name` through the system layer, behind `methods`.
int openWrapped(const char* name, sqlite3_file* file, int flags, int* outFlags,
                const sqlite3_io_methods* methods) {
    WalFile* wal = walOf(file);
    wal->head.pMethods = nullptr;
    wal->system = reinterpret_cast<sqlite3_file*>(wal + 1);
    wal->kind = WalCommit::Kind::MustLast;
    wal->committing = false;
    wal->firstWrite = -1;
    wal->frameWritten = false;
    wal->notLasting = false;
    // The system layer's methods are of version 3, as these are.
    const int opened = gSystem->xOpen(gSystem, name, wal->system, flags, outFlags);
    if (opened != SQLITE_OK) {
        if (wal->system->pMethods) wal->system->pMethods->xClose(wal->system);
        return opened;
    }
    wal->head.pMethods = methods;
    return SQLITE_OK;
}

}  // namespace

WalCommit::WalCommit(sqlite3_file* wal, Kind kind)
    : wal_(wal && wal->pMethods == &kWalMethods ? walOf(wal) : nullptr) {
    if (!wal_) return;
    wal_->kind = kind;
    wal_->committing = true;
    wal_->firstWrite = -1;
    wal_->frameWritten = false;
    wal_->notLasting = false;
}

WalCommit::~WalCommit() {
    if (wal_) wal_->committing = false;
}

WalCommit::Outcome WalCommit::outcome() const {
    return wal_ && wal_->notLasting ? Outcome::NotLasting : Outcome::AsAsked;
}

// The open itself, a friend of ExpectedMainFile.
struct CheckedOpen {
    static int open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
        if (flags & SQLITE_OPEN_WAL) return openWrapped(name, file, flags, outFlags, &kWalMethods);
        const int opened = openWrapped(name, file, flags, outFlags, &kFileMethods);
        if (opened != SQLITE_OK || (flags & SQLITE_OPEN_MAIN_DB) == 0) return opened;
        ExpectedMainFile* expected = tExpected;
        if (expected) {
            try {
                expected->facts_ =
                    checkOpened(file, expected->path_, expected->identity_, expected->walSize_);
                return SQLITE_OK;
            } catch (const StoreError& error) {
                expected->refusal_ = error;
            } catch (const std::exception& error) {
                expected->refusal_ =
                    StoreError(StoreError::Reason::InputOutput, expected->path_, error.what());
            }
        }
        file->pMethods->xClose(file);
        file->pMethods = nullptr;
        return SQLITE_CANTOPEN;
    }
};

const char* checkedVfsName() {
    static std::once_flag registered;
    std::call_once(registered, [] {
        gSystem = sqlite3_vfs_find(nullptr);
        gChecked = sqlite3_vfs{};
        gChecked.iVersion = 2;
        gChecked.szOsFile = static_cast<int>(sizeof(WalFile)) + gSystem->szOsFile;
        gChecked.mxPathname = gSystem->mxPathname;
        // A process may hold more than one copy of this layer (a host linked
        // with the store that also loads the C library, which carries its
        // own): each copy registers under a name of its own, so that each
        // finds itself and the expectation that its own thread set.
        static char name[48];
        std::snprintf(name, sizeof name, "kestrin-checked-%p", static_cast<void*>(&gChecked));
        gChecked.zName = name;
        gChecked.xOpen = &CheckedOpen::open;
        gChecked.xDelete = deleteFile;
        gChecked.xAccess = access;
        gChecked.xFullPathname = fullPathname;
        gChecked.xDlOpen = dlOpen;
        gChecked.xDlError = dlError;
        gChecked.xDlSym = dlSym;
        gChecked.xDlClose = dlClose;
        gChecked.xRandomness = randomness;
        gChecked.xSleep = sleep;
        gChecked.xCurrentTime = currentTime;
        gChecked.xGetLastError = lastError;
        gChecked.xCurrentTimeInt64 = currentTimeInt64;
        sqlite3_vfs_register(&gChecked, 0);
        // SQLite, loaded for the whole process, keeps a list of the layers
        // registered with it; a library carrying this one may be unloaded
        // (the C library, by a host that loaded it at run time), and the list
        // must not point into it after that.
        static const struct Unregister {
            ~Unregister() { sqlite3_vfs_unregister(&gChecked); }
        } unregister;
    });
    return gChecked.zName;
}

ExpectedMainFile::ExpectedMainFile(const std::string& path, const FileTrust::FileIdentity& identity,
                                   std::size_t walSize)
    : path_(path), identity_(identity), walSize_(walSize), previous_(tExpected) {
    tExpected = this;
}

ExpectedMainFile::~ExpectedMainFile() { tExpected = previous_; }

}  // namespace Kestrin::App::Sqlite
