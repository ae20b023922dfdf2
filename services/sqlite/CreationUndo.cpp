// The creation of a missing store: its folders, and the database made whole
// in a private file beside it and moved into place; undone unless the
// opening succeeds.
#include "CreationUndo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <kestrin/filetrust/FolderCreation.h>
#include <kestrin/filetrust/PathNames.h>
#include <kestrin/services/StoreError.h>

#include "CreatorFiles.h"
#include "FileSafety.h"

namespace Kestrin::App::Sqlite {
CreationUndo::CreationUndo(std::string database) : database_(std::move(database)) {}

CreationUndo::~CreationUndo() {
    if (succeeded_) return;
    if (refused_ && !sharedMemoryExisted_) ::unlink((database_ + "-shm").c_str());
    for (auto folder = createdFolders_.rbegin(); folder != createdFolders_.rend(); ++folder) {
        ::rmdir(folder->c_str());  // fails, as it should, once anything is in it
    }
}

FileTrust::Descriptor CreationUndo::createFolder(const std::string& folder) {
    // The folders above are followed wherever their links lead; the new one
    // is made, checked and protected through its own descriptor.
    const FileTrust::Descriptor parent = FileTrust::openFolder(FileTrust::parentOf(folder));
    if (!parent) {
        throw StoreError(StoreError::Reason::InputOutput, database_,
                         FileTrust::systemError("cannot create " + folder));
    }
    auto made =
        FileTrust::makeFolderAt(parent.get(), FileTrust::nameOf(folder), 0700, database_, folder);
    if (made.created) createdFolders_.push_back(folder);
    return std::move(made.folder);
}

bool CreationUndo::createDatabase(int descriptor,
                                  const std::function<void(const std::string& file)>& writeSchema) {
    const std::string folder = FileTrust::parentOf(database_);
    const std::string name = FileTrust::nameOf(database_);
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
