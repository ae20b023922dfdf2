// SQLite's own part of opening a store safely: the link-free name it opens,
// the longest path it takes, and the files it makes beside a database,
// checked by the file-trust piece's rules before SQLite touches any of them.
#include "FileSafety.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <sqlite3.h>

#include <kestrin/filetrust/CanonicalFolder.h>
#include <kestrin/filetrust/Descriptor.h>
#include <kestrin/filetrust/PathNames.h>
#include <kestrin/filetrust/TrustedFile.h>
#include <kestrin/services/StoreError.h>

#include "CreatorFiles.h"

namespace Kestrin::App::Sqlite {

using Reason = StoreError::Reason;

// Only the folder is resolved; the file's own name is appended as given, so a link in that last
// place stays in the result for SQLite's no-follow open to refuse.
std::string sqliteNameOf(const std::string& database, int folder, const struct stat& info) {
    const std::string given = FileTrust::parentOf(database);
    const auto canonical = FileTrust::canonicalPathOf(folder, given, info);
    if (!canonical) {
        throw StoreError(Reason::InputOutput, database,
                         FileTrust::systemError("cannot resolve " + given));
    }
    // The root already ends in the separator, so it is dropped first: a store in "/" becomes
    // "/a.db", not "//a.db".
    return (*canonical == "/" ? std::string() : *canonical) + "/" + FileTrust::nameOf(database);
}

void checkPathLength(const std::string& database, const std::string& linkFree) {
    std::size_t longestSuffix = 0;
    for (const char* suffix : kCompanionSuffixes) {
        longestSuffix = std::max(longestSuffix, std::strlen(suffix));
    }
    const std::string storeName = FileTrust::nameOf(linkFree);
    // The longest name is the creator's file name plus the longest companion suffix, "-journal",
    // which adds 8 bytes.
    const std::size_t name = creatorNameSize(storeName) + longestSuffix;
    if (name > NAME_MAX) {
        throw StoreError(Reason::InputOutput, database,
                         "the store's name is too long (" + std::to_string(name) +
                             " bytes for its creation's journal; the limit is " +
                             std::to_string(NAME_MAX) + ")");
    }
    // SQLite refuses a database whose journal's full name would pass its
    // file layer's mxPathname.
    const sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    // With no default file layer registered there is no limit to ask for, so 512 is used.
    const std::size_t limit = vfs ? static_cast<std::size_t>(vfs->mxPathname) : 512;
    // Swaps the store's name for the longest one and keeps the folder part: for "/data/a.db", 10 -
    // 4 leaves 6 bytes for "/data/", and a 30-byte name makes 36.
    const std::size_t full = linkFree.size() - storeName.size() + name;
    if (full > limit) {
        throw StoreError(Reason::InputOutput, database,
                         "path too long for SQLite (" + std::to_string(full) +
                             " bytes for its creation's journal, in " +
                             FileTrust::parentOf(linkFree) + "; the limit is " +
                             std::to_string(limit) + ")");
    }
}

CompanionFiles checkCompanionsTrusted(const std::string& database, int folder,
                                      const std::string& name, FileTrust::Owners owners) {
    CompanionFiles found;
    for (const char* suffix : kCompanionSuffixes) {
        const std::string path = database + suffix;
        struct stat info {};
        // Looked up by name in the open folder, so the answer concerns that folder even if its
        // path is renamed meanwhile; `path` serves the messages. A missing companion is normal,
        // and any other failure stops the opening.
        if (!FileTrust::examineAt(folder, name + suffix, info)) {
            if (errno == ENOENT) continue;
            throw StoreError(Reason::InputOutput, database, FileTrust::systemError(path));
        }
        // A link is not a regular file either, so it is tested first to get its own refusal.
        if (S_ISLNK(info.st_mode)) FileTrust::refuseLink(database, path);
        if (!S_ISREG(info.st_mode)) {
            throw StoreError(Reason::RefusedForSafety, database,
                             "refused: " + path + " is not a regular file");
        }
        FileTrust::checkTrusted(database, path, info, owners);
        // Recorded only once the file has passed the checks. An empty log gives `wal` true with
        // `walSize` 0, so the size alone does not tell whether a log exists. A rollback journal is
        // checked but leaves nothing in the result.
        if (std::strcmp(suffix, "-wal") == 0) {
            found.wal = true;
            found.walSize = static_cast<std::size_t>(info.st_size);
        }
        if (std::strcmp(suffix, "-shm") == 0) found.sharedMemory = FileTrust::identityFrom(info);
    }
    return found;
}

}  // namespace Kestrin::App::Sqlite
