// The checked file layer: SQLite's default one, with an open of a main
// database that checks the file it opened: the one the safety checks found
// at its path, with a header of ours.
#include "CheckedOpenVfs.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <mutex>
#include <string>

#include <sqlite3.h>

namespace Kestrin::App::Sqlite {
namespace {

thread_local ExpectedMainFile* tExpected = nullptr;

sqlite3_vfs gChecked;
sqlite3_vfs* gSystem = nullptr;

// Refuses `file`, just opened, unless `path` still names it, it is the file
// `identity` that the safety checks found there, and its header is ours;
// returns what the header says.
HeaderFacts checkOpened(sqlite3_file* file, const std::string& path, const FileIdentity& identity,
                        std::size_t logSize) {
    int moved = 0;
    const bool movedKnown =
        file->pMethods->xFileControl(file, SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK;
    if ((movedKnown && moved != 0) || identityOf(path) != identity) {
        throw StoreError(StoreError::Reason::RefusedForSafety, path,
                         "refused: the file was replaced by another between its checks and "
                         "its opening");
    }
    sqlite3_int64 size = 0;
    if (file->pMethods->xFileSize(file, &size) != SQLITE_OK) {
        throw StoreError(StoreError::Reason::InputOutput, path, "cannot examine the file");
    }
    std::string header(std::min<std::size_t>(static_cast<std::size_t>(size), kHeaderSize), '\0');
    if (!header.empty() && file->pMethods->xRead(file, header.data(),
                                                 static_cast<int>(header.size()), 0) != SQLITE_OK) {
        throw StoreError(StoreError::Reason::InputOutput, path, "cannot read the file's header");
    }
    return checkHeader(path, reinterpret_cast<const unsigned char*>(header.data()), header.size(),
                       logSize);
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

}  // namespace

// The open itself, a friend of ExpectedMainFile.
struct CheckedOpen {
    static int open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
        const int opened = gSystem->xOpen(gSystem, name, file, flags, outFlags);
        if (opened != SQLITE_OK || (flags & SQLITE_OPEN_MAIN_DB) == 0) return opened;
        ExpectedMainFile* expected = tExpected;
        if (expected) {
            try {
                expected->facts_ =
                    checkOpened(file, expected->path_, expected->identity_, expected->logSize_);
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
        gChecked.szOsFile = gSystem->szOsFile;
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

ExpectedMainFile::ExpectedMainFile(const std::string& path, const FileIdentity& identity,
                                   std::size_t logSize)
    : path_(path), identity_(identity), logSize_(logSize), previous_(tExpected) {
    tExpected = this;
}

ExpectedMainFile::~ExpectedMainFile() { tExpected = previous_; }

}  // namespace Kestrin::App::Sqlite
