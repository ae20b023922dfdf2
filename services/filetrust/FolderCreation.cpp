// Folder creation by descriptor. The mode is set through the descriptor of
// the folder that was checked, never by name: between a mkdir and a chmod by
// name, whoever may write the parent could put a link in the folder's place
// and have the mode of another file changed. A folder made is synced into
// its parent before anything is made in it.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <kestrin/filetrust/FolderCreation.h>
#include <kestrin/filetrust/OwnerRule.h>
#include <kestrin/services/StoreError.h>

namespace Kestrin::FileTrust {
namespace {

using App::StoreError;

[[noreturn]] void refuse(const std::string& location, const std::string& subject,
                         const std::string& why) {
    throw StoreError(StoreError::Reason::RefusedForSafety, location,
                     "refused: " + subject + " " + why);
}

}  // namespace

void refuseNonFolderAt(int folder, const std::string& name, const std::string& location,
                       const std::string& subject) {
    struct stat info {};
    const bool link = examineAt(folder, name, info) && S_ISLNK(info.st_mode);
    refuse(location, subject, link ? "is a symbolic link" : "is not a folder");
}

MadeFolder makeFolderAt(int parent, const std::string& name, mode_t mode,
                        const std::string& location, const std::string& subject) {
    MadeFolder made;
    if (::mkdirat(parent, name.c_str(), mode) == 0) {
        made.created = true;
    } else if (errno != EEXIST) {
        throw StoreError(StoreError::Reason::InputOutput, location,
                         systemError("cannot create " + subject));
    }
    made.folder = openFolderAt(parent, name);
    if (!made.folder) {
        if (errno == ELOOP || errno == ENOTDIR) refuseNonFolderAt(parent, name, location, subject);
        throw StoreError(StoreError::Reason::InputOutput, location,
                         systemError("cannot open " + subject));
    }
    const auto syncParent = [&] {
        if (!syncToDisk(parent)) {
            throw StoreError(StoreError::Reason::InputOutput, location,
                             systemError("cannot make lasting the folder that holds " + subject));
        }
    };
    if (!made.created) {
        syncParent();
        return made;
    }
    struct stat info {};
    if (!examine(made.folder.get(), info)) {
        throw StoreError(StoreError::Reason::InputOutput, location,
                         systemError("cannot examine " + subject));
    }
    // What was made is ours; anything else took its place after mkdirat.
    if (info.st_uid != ::geteuid()) {
        refuse(location, subject,
               "was replaced by a folder of uid " + std::to_string(info.st_uid) +
                   " while it was created");
    }
    if (::fchmod(made.folder.get(), mode) != 0) {
        throw StoreError(StoreError::Reason::InputOutput, location,
                         systemError("cannot protect " + subject));
    }
    if (!syncToDisk(made.folder.get())) {
        throw StoreError(StoreError::Reason::InputOutput, location,
                         systemError("cannot make lasting " + subject));
    }
    syncParent();
    return made;
}

}  // namespace Kestrin::FileTrust
