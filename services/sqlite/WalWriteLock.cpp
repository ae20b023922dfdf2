// The write-ahead log's write lock in a child of fork(), taken with fcntl() on the
// shared-memory file that the lock belongs to.
#include "WalWriteLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <thread>

#include <kestrin/filetrust/PathNames.h>
#include <kestrin/services/StoreError.h>

#include "FileSafety.h"

namespace Kestrin::App::Sqlite {
namespace {

// Where SQLite's unix layer keeps the write-ahead log's locks in the shared-memory file
// ((22 + SQLITE_SHM_NLOCK) * 4), the write lock being the first; and the
// byte that every connection holds shared while it uses the file, which a
// process that opens the store with no one else there holds alone while it
// empties the file to build the index anew.
constexpr off_t kWriteLockByte = 120;
constexpr off_t kInUseByte = 128;

// The index's layout: a header kept twice, 48 bytes each, whose fourth
// word's first byte says it was made and whose fifth word is the last
// committed frame; then regions of 32 KiB, the first holding the entries of
// 4062 frames and each later one of 4096.
constexpr std::size_t kHeaderSize = 48;
constexpr std::size_t kInitialisedOffset = 12;
constexpr std::size_t kLastFrameOffset = 16;
constexpr off_t kRegionSize = 32768;
constexpr std::uint32_t kFramesInFirstRegion = 4062;
constexpr std::uint32_t kFramesPerRegion = 4096;

bool tryLock(int descriptor, short type, off_t byte) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    return ::fcntl(descriptor, F_SETLK, &lock) == 0;
}

// True when the index holds a whole header, both of its copies alike, and
// the file reaches the region of its last frame: what the child's rollback
// reads and clears. Until then a process that started the index anew is
// still building it, and touching the child's mapping past the file's end
// would kill the child with SIGBUS.
bool indexIsWhole(int descriptor) {
    unsigned char header[2 * kHeaderSize];
    if (::pread(descriptor, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) {
        return false;
    }
    if (std::memcmp(header, header + kHeaderSize, kHeaderSize) != 0) return false;
    if (header[kInitialisedOffset] == 0) return false;
    std::uint32_t lastFrame = 0;
    std::memcpy(&lastFrame, header + kLastFrameOffset, sizeof lastFrame);
    const off_t region = lastFrame <= kFramesInFirstRegion
                             ? 0
                             : 1 + (lastFrame - kFramesInFirstRegion - 1) / kFramesPerRegion;
    struct stat info {};
    return ::fstat(descriptor, &info) == 0 && info.st_size >= (region + 1) * kRegionSize;
}

}  // namespace

WalWriteLock::WalWriteLock(const std::string& path, std::chrono::milliseconds timeout) {
    const std::string shm = path + "-shm";
    const FileTrust::Descriptor folder = FileTrust::openFolder(FileTrust::parentOf(path));
    if (folder)
        descriptor_ =
            FileTrust::openFileAt(folder.get(), FileTrust::nameOf(shm), O_RDWR | O_NOCTTY);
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
    const int descriptor = descriptor_.get();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Each step in its turn, waiting for each: the in-use byte, held from
    // then on so that no process empties the index; a whole index; the
    // write lock, holding which the index must still be whole. The index is
    // waited for without the write lock, since the process building it
    // needs that lock for its recovery; and each wait sleeps long enough for
    // that process, whose own tries at the lock do not block, to get it.
    bool inUse = false;
    for (;;) {
        int error = 0;
        bool whole = false;
        if (!inUse) {
            inUse = tryLock(descriptor, F_RDLCK, kInUseByte);
            if (!inUse) error = errno;
        }
        if (inUse) whole = indexIsWhole(descriptor);
        if (whole) {
            if (tryLock(descriptor, F_WRLCK, kWriteLockByte)) {
                if (indexIsWhole(descriptor)) return;
                (void)tryLock(descriptor, F_UNLCK, kWriteLockByte);
            } else {
                error = errno;
            }
        }
        if (error != 0 && error != EAGAIN && error != EACCES && error != EINTR) {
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
        // the lock free only for moments between them. An index being built
        // takes longer.
        std::this_thread::sleep_for(whole ? std::chrono::microseconds(50)
                                          : std::chrono::microseconds(1000));
    }
}

WalWriteLock::~WalWriteLock() = default;

}  // namespace Kestrin::App::Sqlite
