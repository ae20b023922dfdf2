// Descriptors that close themselves and the look-ups relative to an opened
// folder, each one system call.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <kestrin/filetrust/Descriptor.h>

namespace Kestrin::FileTrust {

Descriptor::~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    // Without this test a self-move would close the descriptor and then overwrite it with -1.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        // The source gives up ownership, so its destructor cannot close the same number a second
        // time, when it may already belong to another file.
        other.fd_ = -1;
    }
    return *this;
}

Descriptor openFolder(const std::string& path) {
    return Descriptor(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

Descriptor openFolderAt(int folder, const std::string& name) {
    return Descriptor(
        ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

Descriptor openFileAt(int folder, const std::string& name, int flags, mode_t mode) {
    // The mode counts only when the flags create a file, and the umask still narrows it.
    return Descriptor(::openat(folder, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
}

bool examineAt(int folder, const std::string& name, struct stat& info) {
    return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

bool examine(int fd, struct stat& info) { return ::fstat(fd, &info) == 0; }

bool syncToDisk(int fd) {
    for (;;) {
        if (::fsync(fd) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// Reads errno as it stands, so call this before anything else can change it.
std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace Kestrin::FileTrust
