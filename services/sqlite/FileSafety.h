#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "DatabaseHeader.h"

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

// The database file, opened without following a link and checked through
// that descriptor: its kind, owner and mode, and its header.
class CheckedFile {
public:
    // Throws StoreError: RefusedForSafety for a link or an untrusted file,
    // NotOurs for anything but a regular file of ours, NewerSchema,
    // InputOutput when it cannot be read.
    CheckedFile(const std::string& path, Owners owners);

    const HeaderFacts& facts() const { return facts_; }

private:
    HeaderFacts facts_;
};

}  // namespace Kestrin::App::Sqlite
