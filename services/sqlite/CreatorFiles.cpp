// The private files in which new stores are made: their random names, the
// lock that marks a live creator, and the removal of dead creators'
// leftovers, all relative to the folder's descriptor.
#include "CreatorFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include <kestrin/filetrust/Descriptor.h>
#include <kestrin/filetrust/FileIdentity.h>
#include <kestrin/filetrust/PathNames.h>
#include <kestrin/filetrust/PrivateName.h>
#include <kestrin/services/StoreError.h>

namespace Kestrin::App::Sqlite {
namespace {

using Reason = StoreError::Reason;

std::string prefixOf(const std::string& storeName) { return storeName + ".creating-"; }

// The files that this process is making. A cleaner in this process leaves
// them alone: it would open and close a descriptor of each, and closing one
// drops this process's classic locks on it, SQLite's among them.
std::mutex gMakingMutex;
std::vector<FileTrust::FileIdentity> gMaking;

// A fork while another thread holds the list would leave the child with it
// locked for good.
void registerForkHandlers() {
    static std::once_flag registered;
    std::call_once(registered, [] {
        ::pthread_atfork([] { gMakingMutex.lock(); }, [] { gMakingMutex.unlock(); },
                         [] { gMakingMutex.unlock(); });
    });
}

void startMaking(const FileTrust::FileIdentity& identity) {
    registerForkHandlers();
    const std::lock_guard<std::mutex> lock(gMakingMutex);
    gMaking.push_back(identity);
}

void stopMaking(const FileTrust::FileIdentity& identity) {
    const std::lock_guard<std::mutex> lock(gMakingMutex);
    const auto found = std::find(gMaking.begin(), gMaking.end(), identity);
    if (found != gMaking.end()) gMaking.erase(found);
}

bool making(const FileTrust::FileIdentity& identity) {
    registerForkHandlers();
    const std::lock_guard<std::mutex> lock(gMakingMutex);
    return std::find(gMaking.begin(), gMaking.end(), identity) != gMaking.end();
}

// The files beside `name` go first: while `name` exists, no other creator
// can choose it and make files of the same names.
void removeWithCompanions(int folder, const std::string& name) {
    for (const char* suffix : kCompanionSuffixes) {
        ::unlinkat(folder, (name + suffix).c_str(), 0);
    }
    ::unlinkat(folder, name.c_str(), 0);
}

// A regular file with no other name. A creator that had to link its file
// into place and died before it removed its own name left a store with two
// names, which this process may hold open: closing a descriptor of it here
// would drop SQLite's locks on it.
std::optional<FileTrust::FileIdentity> loneFileAt(int folder, const std::string& name) {
    struct stat info {};
    if (!FileTrust::examineAt(folder, name, info)) return std::nullopt;
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1) return std::nullopt;
    return FileTrust::identityFrom(info);
}

// Takes the creator's lock (a write lock) or a cleaner's (a read lock) on
// `descriptor`'s file, without waiting. It is a lock of the open file
// description, which the system drops when the last descriptor of it goes,
// however its process ends, and a lock of byte 0: SQLite locks bytes from
// 1 GiB on, so neither meets the other, even where flock() is made of
// byte-range locks (NFS). Elsewhere flock() serves.
bool lockWithoutWaiting(int descriptor, bool creator) {
#if defined(F_OFD_SETLK)
    struct flock lock {};
    lock.l_type = creator ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    return ::fcntl(descriptor, F_OFD_SETLK, &lock) == 0;
#else
    return ::flock(descriptor, (creator ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
#endif
}

// Removes the leftover `name` when no live creator holds it.
void removeIfDead(int folder, const std::string& name) {
    const auto seen = loneFileAt(folder, name);
    if (!seen || making(*seen)) return;
    const FileTrust::Descriptor file =
        FileTrust::openFileAt(folder, name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!file) return;
    struct stat opened {};
    if (FileTrust::examine(file.get(), opened) && FileTrust::identityFrom(opened) == *seen &&
        opened.st_nlink == 1 && lockWithoutWaiting(file.get(), false)) {
        // Its creator is dead, and no creator takes a file that it did not
        // make: the name is removed only while it still names this file.
        if (loneFileAt(folder, name) == seen) removeWithCompanions(folder, name);
    }
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The name of the private file that `name` lies beside, if it is a
// companion's name.
std::optional<std::string> companionOf(const std::string& name) {
    for (const char* suffix : kCompanionSuffixes) {
        if (endsWith(name, suffix)) return name.substr(0, name.size() - std::strlen(suffix));
    }
    return std::nullopt;
}

}  // namespace

CreatorFile::CreatorFile(int folder, const std::string& folderPath, const std::string& storeName,
                         const std::string& database)
    : folder_(folder), storeName_(storeName), database_(database) {
    // EEXIST is another creator's file, or a leftover: a new name is tried.
    for (int attempt = 0; attempt < 16 && !descriptor_; ++attempt) {
        name_ = prefixOf(storeName) + FileTrust::randomNamePart();
        descriptor_ = FileTrust::openFileAt(folder, name_, O_RDWR | O_CREAT | O_EXCL, 0600);
        if (!descriptor_ && errno != EEXIST) break;
        if (!descriptor_) continue;
        struct stat info {};
        // A cleaner may have opened the file before the lock was taken, and
        // removed it: the name must still be this file's once it is locked.
        // One that holds it removes it; the name goes too when the lock
        // failed for another reason.
        const bool opened = FileTrust::examine(descriptor_.get(), info);
        const bool locked = opened && lockAsCreator(descriptor_.get());
        const int lockFailure = errno;
        if (!locked || loneFileAt(folder, name_) != FileTrust::identityFrom(info)) {
            if (opened && loneFileAt(folder, name_) == FileTrust::identityFrom(info)) {
                ::unlinkat(folder, name_.c_str(), 0);
            }
            descriptor_ = FileTrust::Descriptor();
            // A lock that the system refuses, rather than one that a cleaner
            // holds, fails every name alike.
            if (opened && !locked && lockFailure != EAGAIN && lockFailure != EACCES) {
                errno = lockFailure;
                throw StoreError(Reason::InputOutput, database,
                                 FileTrust::systemError("cannot lock its creator's file"));
            }
            errno = EEXIST;
            continue;
        }
        identity_ = FileTrust::identityFrom(info);
        startMaking(identity_);
        registered_ = true;
    }
    if (!descriptor_) {
        throw StoreError(Reason::InputOutput, database, FileTrust::systemError("cannot create"));
    }
    path_ = folderPath + "/" + name_;
    // The mode asked of open() is masked by the umask; fchmod is not.
    if (::fchmod(descriptor_.get(), 0600) != 0) {
        const std::string cause = FileTrust::systemError("cannot protect");
        forget();
        removeWithCompanions(folder_, name_);
        throw StoreError(Reason::InputOutput, database, cause);
    }
}

CreatorFile::~CreatorFile() {
    if (name_.empty()) return;
    // Unlinked before the lock goes, so that no cleaner sees it unlocked.
    removeWithCompanions(folder_, name_);
    forget();
}

void CreatorFile::forget() {
    descriptor_ = FileTrust::Descriptor();
    if (registered_) stopMaking(identity_);
    registered_ = false;
}

void CreatorFile::makeLasting() const {
    if (!FileTrust::syncToDisk(descriptor_.get())) {
        throw StoreError(Reason::InputOutput, database_,
                         FileTrust::systemError("cannot make lasting"));
    }
}

CreatorFile::Placement CreatorFile::place() {
    descriptor_ = FileTrust::Descriptor();
    // Renaming leaves no moment in which the store has two names, so a
    // creator killed at any point leaves either its file or the store.
    // Where the system cannot, a link and an unlink do it.
    const auto linked = [this] {
        return ::linkat(folder_, name_.c_str(), folder_, storeName_.c_str(), 0) == 0 ? 0 : errno;
    };
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    int failure =
        ::renameat2(folder_, name_.c_str(), folder_, storeName_.c_str(), RENAME_NOREPLACE) == 0
            ? 0
            : errno;
    if (failure == EINVAL || failure == ENOSYS || failure == EOPNOTSUPP) failure = linked();
#else
    const int failure = linked();
#endif
    if (failure == EEXIST) return Placement::Taken;
    if (failure == ENOENT) {
        forget();
        name_.clear();
        return Placement::Lost;
    }
    if (failure != 0) {
        errno = failure;
        throw StoreError(Reason::InputOutput, database_, FileTrust::systemError("cannot create"));
    }
    // The store's name lasts once the folder does: a first start is
    // reported only after that.
    if (!FileTrust::syncToDisk(folder_)) {
        throw StoreError(Reason::InputOutput, database_,
                         FileTrust::systemError("cannot make lasting"));
    }
    // Its own name and what SQLite left beside it, if the rename did not
    // take the name.
    removeWithCompanions(folder_, name_);
    forget();
    name_.clear();
    return Placement::Placed;
}

std::size_t creatorNameSize(const std::string& storeName) {
    return prefixOf(storeName).size() + FileTrust::kRandomNamePartSize;
}

bool lockAsCreator(int descriptor) { return lockWithoutWaiting(descriptor, true); }

void removeDeadCreators(int folder, const std::string& storeName) {
    const int scan = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (scan < 0) return;
    DIR* entries = ::fdopendir(scan);
    if (!entries) {
        ::close(scan);
        return;
    }
    const std::string prefix = prefixOf(storeName);
    std::vector<std::string> files;
    std::vector<std::string> companions;
    while (const dirent* entry = ::readdir(entries)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        (companionOf(name) ? companions : files).push_back(name);
    }
    ::closedir(entries);
    for (const auto& name : files) removeIfDead(folder, name);
    // A companion whose file is gone is a dead creator's: a live one makes
    // its file first and removes it last.
    for (const auto& name : companions) {
        struct stat info {};
        if (!FileTrust::examineAt(folder, *companionOf(name), info) && errno == ENOENT) {
            ::unlinkat(folder, name.c_str(), 0);
        }
    }
}

}  // namespace Kestrin::App::Sqlite
