#include "CreationUndo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <kestrin/services/StoreError.h>

#include "FileSafety.h"

namespace Kestrin::App::Sqlite {

CreationUndo::CreationUndo(std::string database)
    : database_(std::move(database)),
      sharedMemoryExisted_(::access((database_ + "-shm").c_str(), F_OK) == 0) {}

CreationUndo::~CreationUndo() {
    if (succeeded_) return;
    // SQLite may make shared memory beside a file that it then refuses.
    if (!sharedMemoryExisted_) ::unlink((database_ + "-shm").c_str());
    if (createdFile_) {
        for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
            ::unlink((database_ + suffix).c_str());
        }
    }
    for (auto folder = createdFolders_.rbegin(); folder != createdFolders_.rend(); ++folder) {
        ::rmdir(folder->c_str());
    }
}

void CreationUndo::createFolder(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0) {
        if (errno == EEXIST) return;
        throw StoreError(StoreError::Reason::InputOutput, database_,
                         systemError("cannot create " + folder));
    }
    createdFolders_.push_back(folder);
    if (::chmod(folder.c_str(), 0700) != 0) {
        throw StoreError(StoreError::Reason::InputOutput, database_,
                         systemError("cannot protect " + folder));
    }
}

bool CreationUndo::createFile() {
    const int fd =
        ::open(database_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) return false;
        throw StoreError(StoreError::Reason::InputOutput, database_, systemError("cannot create"));
    }
    createdFile_ = true;
    const bool protectedFile = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    if (!protectedFile) {
        throw StoreError(StoreError::Reason::InputOutput, database_, systemError("cannot protect"));
    }
    return true;
}

}  // namespace Kestrin::App::Sqlite
