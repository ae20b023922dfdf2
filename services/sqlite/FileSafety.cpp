// The POSIX side of opening a store safely: path lengths, the folders on the
// way, and the checks of owner, mode and kind that the folder, the database
// file and the files beside it must pass before SQLite touches any of them.
#include "FileSafety.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sqlite3.h>

#include <kestrin/services/StoreError.h>

namespace Kestrin::App::Sqlite {
namespace {

using Reason = StoreError::Reason;

// The longest suffix that SQLite adds to the database's name.
constexpr std::size_t kLongestSuffix = sizeof "-journal" - 1;

std::string modeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Refuses `info` (of `path`, beside `database`) unless `owners` may own it
// and no one else may write it.
void checkOwnerAndMode(const std::string& database, const std::string& path,
                       const struct stat& info, Owners owners) {
    const bool ownerTrusted = owners == Owners::Anyone || info.st_uid == ::geteuid() ||
                              (owners == Owners::UserOrRoot && info.st_uid == 0);
    const bool othersMayWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (ownerTrusted && !othersMayWrite) return;
    const std::string what = path == database ? std::string() : path + " is ";
    throw StoreError(Reason::RefusedForSafety, database,
                     "refused: " + what + "owned by uid " + std::to_string(info.st_uid) +
                         ", mode " + modeText(info.st_mode) +
                         "; a store must be its user's own and writable by no one else");
}

FileIdentity identityFrom(const struct stat& info) {
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
}

[[noreturn]] void refuseLink(const std::string& database, const std::string& path) {
    const std::string what = path == database ? std::string("is") : path + " is";
    throw StoreError(Reason::RefusedForSafety, database,
                     what +
                         " a symbolic link; refused, so that it cannot make another file a "
                         "settings database");
}

}  // namespace

std::size_t regularFileSize(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)
               ? static_cast<std::size_t>(info.st_size)
               : 0;
}

std::string parentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

void checkPathLength(const std::string& path) {
    std::string full = path;
    if (full.empty() || full[0] != '/') {
        char* folder = ::getcwd(nullptr, 0);
        if (folder) full = std::string(folder) + "/" + path;
        std::free(folder);
    }
    const sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    const std::size_t limit = vfs ? static_cast<std::size_t>(vfs->mxPathname) : 512;
    const std::size_t needed = full.size() + kLongestSuffix;
    if (needed >= limit) {
        throw StoreError(Reason::InputOutput, path,
                         "path too long for SQLite (" + std::to_string(needed) +
                             " bytes with its journal's suffix; the limit is " +
                             std::to_string(limit - 1) + ")");
    }
    std::size_t begin = 0;
    while (begin <= path.size()) {
        const auto end = std::min(path.find('/', begin), path.size());
        if (end - begin > NAME_MAX - kLongestSuffix) {
            throw StoreError(
                Reason::InputOutput, path,
                "a name in the path is too long (" + std::to_string(end - begin) + " bytes)");
        }
        begin = end + 1;
    }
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

void checkFolderTrusted(const std::string& database, Owners owners) {
    const std::string folder = parentOf(database);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        throw StoreError(Reason::InputOutput, database, systemError(folder));
    }
    if (!S_ISDIR(info.st_mode)) {
        throw StoreError(Reason::InputOutput, database, folder + " is not a folder");
    }
    checkOwnerAndMode(database, folder, info, owners);
}

void checkCompanionsTrusted(const std::string& database, Owners owners) {
    for (const char* suffix : kCompanionSuffixes) {
        const std::string path = database + suffix;
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            if (errno == ENOENT) continue;
            throw StoreError(Reason::InputOutput, database, systemError(path));
        }
        if (S_ISLNK(info.st_mode)) refuseLink(database, path);
        if (!S_ISREG(info.st_mode)) {
            throw StoreError(Reason::RefusedForSafety, database,
                             "refused: " + path + " is not a regular file");
        }
        checkOwnerAndMode(database, path, info, owners);
    }
}

std::optional<FileIdentity> identityOf(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return identityFrom(info);
}

FileIdentity checkDatabaseFileTrusted(const std::string& path, Owners owners) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        throw StoreError(errno == ENOENT ? Reason::NotFound : Reason::InputOutput, path,
                         systemError("cannot open"));
    }
    if (S_ISLNK(info.st_mode)) refuseLink(path, path);
    // A FIFO planted as the database would hang SQLite's open.
    if (!S_ISREG(info.st_mode)) throw StoreError(Reason::NotOurs, path, "not a regular file");
    checkOwnerAndMode(path, path, info, owners);
    return identityFrom(info);
}

}  // namespace Kestrin::App::Sqlite
