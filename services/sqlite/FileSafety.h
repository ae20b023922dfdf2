#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Kestrin::App::Sqlite {

// Who may own the files of a store that is opened.
enum class Owners {
    // The user who opens it, or root: a store that decides starts.
    UserOrRoot,
    // The user alone: SQLite's files beside a store that a start writes,
    // which the user must be able to write, as SQLite writes them.
    User,
    // Anyone: a read-only listing, which writes and decides nothing.
    Anyone,
};

// The suffixes of the files that SQLite makes beside a database: its
// write-ahead log, shared memory and rollback journal.
inline constexpr const char* kCompanionSuffixes[] = {"-wal", "-shm", "-journal"};

// The size of the regular file at `path`; 0 for none, or for anything else.
std::size_t regularFileSize(const std::string& path);

// The folder that holds `path` ("." for a bare name).
std::string parentOf(const std::string& path);

// A system call's failure in words: "WHAT: the error's text".
std::string systemError(const std::string& what);

// SQLite opens the file, its journal and its write-ahead log by their full
// names; all of them must fit its limit and the file system's. Throws
// before anything is created.
void checkPathLength(const std::string& path);

// The folders of `folder`'s path that do not exist yet, outermost first.
// Throws, naming `database`, when one that exists is not a folder.
std::vector<std::string> missingFolders(const std::string& database, std::string folder);

// Refuses (RefusedForSafety) the folder that holds `database` when it is
// not a folder of `owners`, or is writable by group or others, the sticky
// bit notwithstanding: whoever may write there may swap the store.
void checkFolderTrusted(const std::string& database, Owners owners);

// Refuses the write-ahead log, shared memory and rollback journal that lie
// beside `database` when one is a link, not a regular file, not of
// `owners` or writable by group or others: SQLite would read them into the
// store, or write the store into another file through them, or fail on one
// it cannot write with no word of whose it is.
void checkCompanionsTrusted(const std::string& database, Owners owners);

// Which file a path named when it was checked.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity& other) const {
        return device == other.device && inode == other.inode;
    }
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

// The identity of the file at `path`, not following a link; nothing when
// there is none.
std::optional<FileIdentity> identityOf(const std::string& path);

// Checks the database file at `path` by its name alone: not a link, a
// regular file, of `owners` and writable by no one else. It is never opened
// here: a process's locks on a file go with the first descriptor of it that
// the process closes, so a descriptor of ours, opened and closed beside a
// store that this process holds open, would drop that store's locks.
// Throws StoreError: RefusedForSafety for a link or an untrusted file,
// NotOurs for anything but a regular file, NotFound, InputOutput.
FileIdentity checkDatabaseFileTrusted(const std::string& path, Owners owners);

}  // namespace Kestrin::App::Sqlite
