// A file's identity on POSIX systems: device, inode and change time of the
// regular file opened once, links followed, examined through its descriptor.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "InstallationRecord.h"

namespace Kestrin::App {

std::string InstallationFileIdentity(const std::string& path) {
    // Links are followed: a portable layout may well reach its executable
    // through one, and what identifies the installation is the file itself.
    // O_NONBLOCK keeps a FIFO put in its place from holding the start.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) {
        throw std::invalid_argument("installation file " + path + ": " + std::strerror(errno));
    }
    struct stat info {};
    const int examined = ::fstat(descriptor, &info);
    const int cause = errno;
    ::close(descriptor);
    if (examined != 0) {
        throw std::invalid_argument("installation file " + path + ": " + std::strerror(cause));
    }
    // A folder's change time moves with every file made in it, which would
    // tell each start after that a reinstallation.
    if (!S_ISREG(info.st_mode)) {
        throw std::invalid_argument("installation file " + path + ": not a regular file");
    }
    return "file:" + std::to_string(static_cast<unsigned long long>(info.st_dev)) + ":" +
           std::to_string(static_cast<unsigned long long>(info.st_ino)) + ":" +
           std::to_string(static_cast<long long>(info.st_ctim.tv_sec)) + "." +
           std::to_string(static_cast<long>(info.st_ctim.tv_nsec));
}

}  // namespace Kestrin::App
