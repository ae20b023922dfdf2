// The POSIX side of opening a store safely: the folders on the way, the name
// SQLite opens, and which rule of the file-trust piece the folder, the
// database file and the files beside it must pass before SQLite touches any
// of them.
#include "FileSafety.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <kestrin/filetrust/CanonicalFolder.h>
#include <kestrin/services/StoreError.h>

namespace Kestrin::App::Sqlite {
namespace {

using Reason = StoreError::Reason;

[[noreturn]] void refuseLink(const std::string& database, const std::string& path) {
    const std::string what = path == database ? std::string("is") : path + " is";
    throw StoreError(Reason::RefusedForSafety, database,
                     what +
                         " a symbolic link; refused, so that it cannot make another file a "
                         "settings database");
}

}  // namespace

std::string parentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<std::string> missingFolders(const std::string& database, std::string folder) {
    std::vector<std::string> missing;
    for (;;) {
        struct stat info {};
        if (::stat(folder.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) {
                throw StoreError(Reason::InputOutput, database, folder + " is not a folder");
            }
            break;
        }
        if (errno != ENOENT) throw StoreError(Reason::InputOutput, database, systemError(folder));
        missing.insert(missing.begin(), folder);
        const std::string parent = parentOf(folder);
        if (parent == folder) break;
        folder = parent;
    }
    return missing;
}

void checkFolderTrusted(const std::string& database, const struct stat& info, Owners owners) {
    FileTrust::checkTrusted(database, parentOf(database), info, owners);
}

std::string sqliteNameOf(const std::string& database, int folder, const struct stat& info) {
    const std::string given = parentOf(database);
    const auto canonical = FileTrust::canonicalPathOf(folder, given, info);
    if (!canonical)
        throw StoreError(Reason::InputOutput, database, systemError("cannot resolve " + given));
    return (*canonical == "/" ? std::string() : *canonical) + "/" + nameOf(database);
}

CompanionFiles checkCompanionsTrusted(const std::string& database, int folder,
                                      const std::string& name, Owners owners) {
    CompanionFiles found;
    for (const char* suffix : kCompanionSuffixes) {
        const std::string path = database + suffix;
        struct stat info {};
        if (!FileTrust::examineAt(folder, name + suffix, info)) {
            if (errno == ENOENT) continue;
            throw StoreError(Reason::InputOutput, database, systemError(path));
        }
        if (S_ISLNK(info.st_mode)) refuseLink(database, path);
        if (!S_ISREG(info.st_mode)) {
            throw StoreError(Reason::RefusedForSafety, database,
                             "refused: " + path + " is not a regular file");
        }
        FileTrust::checkTrusted(database, path, info, owners);
        if (std::strcmp(suffix, "-wal") == 0) {
            found.log = true;
            found.logSize = static_cast<std::size_t>(info.st_size);
        }
        if (std::strcmp(suffix, "-shm") == 0) found.sharedMemory = identityFrom(info);
    }
    return found;
}

FileIdentity identityFrom(const struct stat& info) {
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
}

std::optional<FileIdentity> identityOf(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return identityFrom(info);
}

FileIdentity checkDatabaseFileTrusted(const std::string& database, const struct stat& info,
                                      Owners owners) {
    if (S_ISLNK(info.st_mode)) refuseLink(database, database);
    // A FIFO planted as the database would hang SQLite's open.
    if (!S_ISREG(info.st_mode)) throw StoreError(Reason::NotOurs, database, "not a regular file");
    FileTrust::checkTrusted(database, std::string(), info, owners);
    return identityFrom(info);
}

}  // namespace Kestrin::App::Sqlite
