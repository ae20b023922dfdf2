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
// ((22 + SQLITE_SHM_NLOCK) * 4), the write lock being the first.
constexpr off_t kWriteLockByte = 120;

bool tryLock(int descriptor) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kWriteLockByte;
    lock.l_len = 1;
    return ::fcntl(descriptor, F_SETLK, &lock) == 0;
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
    while (!tryLock(descriptor_.get())) {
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
