#pragma once

// The POSIX rules a store's folder, database file and the files beside it
// must pass before SQLite touches them, on descriptors opened once.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <kestrin/filetrust/Descriptor.h>
#include <kestrin/filetrust/OwnerRule.h>

namespace Kestrin::App::Sqlite {

// Who may own the files of a store that is opened: the user or root for a
// store that decides starts, the user alone for SQLite's files beside a
// store that a start writes (the user must be able to write them, as SQLite
// does), anyone for a read-only listing, which decides nothing.
using Owners = FileTrust::Owners;
using FileTrust::systemError;

// The suffixes of the files that SQLite makes beside a database: its
// write-ahead log, shared memory and rollback journal.
inline constexpr const char* kCompanionSuffixes[] = {"-wal", "-shm", "-journal"};

// The folder that holds `path` ("." for a bare name).
std::string parentOf(const std::string& path);

// The last name of `path`, the file's own.
std::string nameOf(const std::string& path);

// The folders of `folder`'s path that do not exist yet, outermost first.
// Throws, naming `database`, when one that exists is not a folder.
std::vector<std::string> missingFolders(const std::string& database, std::string folder);

// Checks `folder`, the opened folder that holds `database` (`info` being its
// fstat), and refuses it (RefusedForSafety) when it is not of `owners` or is
// writable by group or others, the sticky bit notwithstanding: whoever may
// write there may swap the store.
void checkFolderTrusted(const std::string& database, const struct stat& info, Owners owners);

// The name by which SQLite is to open `database`, whose folder `folder`
// (`info` its fstat) is open: the folder's path with no links, then the
// file's name. SQLite's no-follow open refuses a link anywhere in the path
// it is given, and links above the store's folder are followed by rule.
std::string sqliteNameOf(const std::string& database, int folder, const struct stat& info);

// Which file a path named when it was checked.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity& other) const {
        return device == other.device && inode == other.inode;
    }
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

// What the checks found beside a store's file.
struct CompanionFiles {
    // Whether there is a write-ahead log, and its size; 0 when there is none.
    bool log = false;
    std::size_t logSize = 0;
    // The shared-memory file, when there is one.
    std::optional<FileIdentity> sharedMemory;
};

// Refuses the write-ahead log, shared memory and rollback journal that lie
// beside `database` (named `name` in the open `folder`) when one is a link,
// not a regular file, not of `owners` or writable by group or others:
// SQLite would read them into the store, or write the store into another
// file through them, or fail on one it cannot write with no word of whose
// it is.
// Returns what it found, so that no later step asks again.
CompanionFiles checkCompanionsTrusted(const std::string& database, int folder,
                                      const std::string& name, Owners owners);

// The identity of the file that `info` describes.
FileIdentity identityFrom(const struct stat& info);

// The identity of the file at `path`, not following a link; nothing when
// there is none.
std::optional<FileIdentity> identityOf(const std::string& path);

// Checks the database file `database` from `info`, what fstatat of its name
// in its open folder found, not following a link: not a link, a regular
// file, of `owners` and writable by no one else. The file itself is never
// opened here: a process's locks on a file go with the first descriptor of
// it that the process closes, so a descriptor of ours, opened and closed
// beside a store that this process holds open, would drop that store's
// locks. Throws StoreError: RefusedForSafety for a link or an untrusted
// file, NotOurs for anything but a regular file.
FileIdentity checkDatabaseFileTrusted(const std::string& database, const struct stat& info,
                                      Owners owners);

}  // namespace Kestrin::App::Sqlite
