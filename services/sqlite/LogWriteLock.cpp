// The log's write lock in a child of fork(), taken with fcntl() on the
// shared-memory file that the lock belongs to.
#include "LogWriteLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <kestrin/services/StoreError.h>

#include "FileSafety.h"

namespace Kestrin::App::Sqlite {
namespace {

// Where SQLite's unix layer keeps the log's locks in the shared-memory file
// ((22 + SQLITE_SHM_NLOCK) * 4), the write lock being the first; and the
// byte that every connection holds shared while it uses the file, which a
// process that opens the store with no one else there holds alone while it
// empties the file and builds the index anew.
constexpr off_t kWriteLockByte = 120;
constexpr off_t kInUseByte = 128;
// The first region of the index, which every connection has mapped.
constexpr off_t kIndexRegion = 32768;

bool tryLock(int descriptor, short type, off_t byte) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    return ::fcntl(descriptor, F_SETLK, &lock) == 0;
}

// Both locks, and an index as long as the child's mapping of it. The
// child's rollback reads and clears that mapping: while the file is shorter,
// as it is for a moment when a process that found no one else there starts
// it anew, touching the mapping kills the process with SIGBUS. Holding the
// in-use byte shared keeps any process from starting it anew meanwhile.
bool tryLockWhole(int descriptor) {
    if (!tryLock(descriptor, F_WRLCK, kWriteLockByte)) return false;
    struct stat info {};
    if (tryLock(descriptor, F_RDLCK, kInUseByte)) {
        if (::fstat(descriptor, &info) == 0 && info.st_size >= kIndexRegion) return true;
        (void)tryLock(descriptor, F_UNLCK, kInUseByte);
    }
    (void)tryLock(descriptor, F_UNLCK, kWriteLockByte);
    errno = EAGAIN;
    return false;
}

}  // namespace

LogWriteLock::LogWriteLock(const std::string& path, std::chrono::milliseconds timeout) {
    const std::string shm = path + "-shm";
    const FileTrust::Descriptor folder = FileTrust::openFolder(parentOf(path));
    if (folder) descriptor_ = FileTrust::openFileAt(folder.get(), nameOf(shm), O_RDWR | O_NOCTTY);
    if (!descriptor_) {
        if (errno == ENOENT) return;
        throw StoreError(StoreError::Reason::InputOutput, path,
                         "cannot open " + shm + ": " + std::strerror(errno));
    }
    struct stat info {};
    if (!FileTrust::examine(descriptor_.get(), info) || !S_ISREG(info.st_mode)) {
        throw StoreError(StoreError::Reason::RefusedForSafety, path,
                         "refused: " + shm + " is not a regular file");
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!tryLockWhole(descriptor_.get())) {
        const int error = errno;
        if (error != EAGAIN && error != EACCES && error != EINTR) {
            throw StoreError(StoreError::Reason::InputOutput, path,
                             "cannot lock " + shm + ": " + std::strerror(error));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            throw StoreError(StoreError::Reason::Busy, path,
                             "another process is writing the store, which this process must "
                             "wait out to close the transaction it inherited over fork() "
                             "(waited " +
                                 std::to_string(timeout.count()) + " ms)");
        }
        // Often: a writer that starts one transaction after another leaves
        // the lock free only for moments between them.
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

LogWriteLock::~LogWriteLock() = default;

}  // namespace Kestrin::App::Sqlite
