#pragma once

// What SQLite itself adds to the trust of a store's files: the files it
// makes beside a database, the name by which it opens one, and the longest
// path it takes. Every other rule is the file-trust piece's.

#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <string>

#include <kestrin/filetrust/FileIdentity.h>
#include <kestrin/filetrust/OwnerRule.h>

namespace Kestrin::App::Sqlite {

// The suffixes of the files that SQLite makes beside a database: its
// write-ahead log, shared memory and rollback journal.
inline constexpr const char* kCompanionSuffixes[] = {"-wal", "-shm", "-journal"};

// SQLite opens a database by its full, link-free name, and the creation of
// a store makes the longest names of all: the creator's file and its
// rollback journal. Throws StoreError (InputOutput), naming `database`,
// unless that journal's full name fits SQLite's limit and its own name the
// file system's, for the store whose link-free name is `linkFree` (what
// sqliteNameOf gives). Nothing else in the path is checked: the system
// tells of a folder's name that it cannot take.
void checkPathLength(const std::string& database, const std::string& linkFree);

// The name by which SQLite is to open `database`, whose folder `folder`
// (`info` its fstat) is open: the folder's path with no links, then the
// file's name. SQLite's no-follow open refuses a link anywhere in the path
// it is given, and links above the store's folder are followed by rule.
std::string sqliteNameOf(const std::string& database, int folder, const struct stat& info);

// What the checks found beside a store's file.
struct CompanionFiles {
    // Whether there is a write-ahead log, and its size; 0 when there is none.
    bool wal = false;
    std::size_t walSize = 0;
    // The shared-memory file, when there is one.
    std::optional<FileTrust::FileIdentity> sharedMemory;
};

// Refuses the write-ahead log, shared memory and rollback journal that lie
// beside `database` (named `name` in the open `folder`) when one is a link,
// not a regular file, not of `owners` or writable by group or others:
// SQLite would read them into the store, or write the store into another
// file through them, or fail on one it cannot write with no word of whose
// it is. The user alone may own them beside a store that a start writes,
// since SQLite must be able to write them; anyone, for a read-only listing.
// Returns what it found, so that no later step asks again.
CompanionFiles checkCompanionsTrusted(const std::string& database, int folder,
                                      const std::string& name, FileTrust::Owners owners);

}  // namespace Kestrin::App::Sqlite
