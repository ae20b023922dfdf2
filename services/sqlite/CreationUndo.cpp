// The creation of a missing store: its folders, and the database made whole
// in a private file beside it and linked into place; undone unless the
// opening succeeds.
#include "CreationUndo.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

#include <kestrin/filetrust/FolderCreation.h>
#include <kestrin/services/StoreError.h>

#include "FileSafety.h"

namespace Kestrin::App::Sqlite {
namespace {

// A name beside the store that no other opening uses at the same time.
std::string privateNameFor(const std::string& database) {
    static std::atomic<unsigned> counter{0};
    return database + ".creating-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter.fetch_add(1));
}

// Links `from` to `to` unless `to` exists. File systems without hard links
// get the rename that refuses to replace.
bool linkIntoPlace(const std::string& from, const std::string& to) {
    if (::link(from.c_str(), to.c_str()) == 0) return true;
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (errno == EPERM || errno == EOPNOTSUPP) {
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
            return true;
        }
    }
#endif
    return false;
}

}  // namespace

CreationUndo::CreationUndo(std::string database)
    : database_(std::move(database)),
      sharedMemoryExisted_(::access((database_ + "-shm").c_str(), F_OK) == 0) {}

CreationUndo::~CreationUndo() {
    removePrivateFile();
    if (succeeded_) return;
    if (refused_ && !sharedMemoryExisted_) ::unlink((database_ + "-shm").c_str());
    for (auto folder = createdFolders_.rbegin(); folder != createdFolders_.rend(); ++folder) {
        ::rmdir(folder->c_str());  // fails, as it should, once anything is in it
    }
}

void CreationUndo::removePrivateFile() {
    if (privateFile_.empty()) return;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        ::unlink((privateFile_ + suffix).c_str());
    }
    privateFile_.clear();
}

FileTrust::Descriptor CreationUndo::createFolder(const std::string& folder) {
    // The folders above are followed wherever their links lead; the new one
    // is made, checked and protected through its own descriptor.
    const FileTrust::Descriptor parent = FileTrust::openFolder(parentOf(folder));
    if (!parent) {
        throw StoreError(StoreError::Reason::InputOutput, database_,
                         systemError("cannot create " + folder));
    }
    auto made = FileTrust::makeFolderAt(parent.get(), nameOf(folder), 0700, database_, folder);
    if (made.created) createdFolders_.push_back(folder);
    return std::move(made.folder);
}

bool CreationUndo::createDatabase(const std::function<void(const std::string& file)>& writeSchema) {
    privateFile_ = privateNameFor(database_);
    const int fd =
        ::open(privateFile_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const std::string cause = systemError("cannot create");
        privateFile_.clear();
        throw StoreError(StoreError::Reason::InputOutput, database_, cause);
    }
    const bool protectedFile = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    if (!protectedFile) {
        throw StoreError(StoreError::Reason::InputOutput, database_, systemError("cannot protect"));
    }
    writeSchema(privateFile_);
    const bool linked = linkIntoPlace(privateFile_, database_);
    if (!linked && errno != EEXIST) {
        throw StoreError(StoreError::Reason::InputOutput, database_, systemError("cannot create"));
    }
    removePrivateFile();
    return linked;
}

}  // namespace Kestrin::App::Sqlite
