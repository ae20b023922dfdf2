// The creation of a missing store: its folders, and the database made whole
// in a private file beside it and moved into place; undone unless the
// opening succeeds.
#include "CreationUndo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <kestrin/services/StoreError.h>

#include "CreatorFiles.h"
#include "FileSafety.h"

namespace Kestrin::App::Sqlite {
namespace {

// Closes the folder's descriptor however the creation ends.
class Descriptor {
public:
    explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
    ~Descriptor() { ::close(descriptor_); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

private:
    int descriptor_;
};

}  // namespace

CreationUndo::CreationUndo(std::string database)
    : database_(std::move(database)),
      sharedMemoryExisted_(::access((database_ + "-shm").c_str(), F_OK) == 0) {}

CreationUndo::~CreationUndo() {
    if (succeeded_) return;
    if (refused_ && !sharedMemoryExisted_) ::unlink((database_ + "-shm").c_str());
    for (auto folder = createdFolders_.rbegin(); folder != createdFolders_.rend(); ++folder) {
        ::rmdir(folder->c_str());  // fails, as it should, once anything is in it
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

bool CreationUndo::createDatabase(const std::function<void(const std::string& file)>& writeSchema) {
    const std::string folder = parentOf(database_);
    const auto slash = database_.rfind('/');
    const std::string name = slash == std::string::npos ? database_ : database_.substr(slash + 1);
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        throw StoreError(StoreError::Reason::InputOutput, database_, systemError("cannot create"));
    }
    const Descriptor folderDescriptor(descriptor);
    // Only a creation pays for the search; leftovers do not stop one, as
    // no one else takes the name of a creator's file.
    removeDeadCreators(descriptor, name);
    // A file lost to a cleaner was unlocked for a moment, in place(): rare
    // enough that a few tries always do.
    for (int attempt = 0; attempt < 8; ++attempt) {
        CreatorFile file(descriptor, folder, name, database_);
        writeSchema(file.path());
        switch (file.place()) {
            case CreatorFile::Placement::Placed: return true;
            case CreatorFile::Placement::Taken: return false;
            case CreatorFile::Placement::Lost: continue;
        }
    }
    throw StoreError(StoreError::Reason::InputOutput, database_,
                     "cannot create: the new file was removed each time before it was in place");
}

}  // namespace Kestrin::App::Sqlite
