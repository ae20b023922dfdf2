#pragma once

// The SQLite store's public face: a product's settings in one database
// file, for POSIX hosts.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <kestrin/services/OpenOptions.h>
#include <kestrin/services/ProductSettings.h>

namespace Kestrin::App {

namespace Sqlite {
class Database;
}

// A product's settings in one SQLite database file: the product store and
// the store of each of its applications, each its own namespace of keys.
// Keys and texts are stored as bytes, so they come back byte for byte. An
// application's store is refused (BadName) for a name that Names.h refuses;
// a listing still shows every application that the file holds, so that a
// name written there by other means can be seen.
//
// The database runs in WAL mode, and a transaction takes the write lock at
// once, waiting up to the busy timeout for another process or thread that
// holds it, so that concurrent starts take turns; a thread that already has
// a transaction open on the same file, through any store object, is refused
// at once (NestedStart). Every failure throws StoreError with its reason.
//
// What it trusts. A store decides how an application starts, so nobody but
// its user may be able to change it:
// - The database file and its folder must belong to the user who opens it
//   (or to root), any write-ahead log, shared memory or rollback journal
//   beside the file to that user alone, and none may be writable by anyone
//   else; a store directly in a shared folder such as /tmp (world-writable,
//   sticky or not) is refused. Only the folder that holds the file is
//   checked, not every folder above it.
// - Links are refused as the database file and as any file beside it.
// - Read-only opening (a listing of what another user's store holds) accepts
//   files and a folder owned by another account, since it writes nothing
//   and decides nothing, but still refuses anything writable by group or
//   others, and links.
// Refusals throw StoreError::Reason::RefusedForSafety, naming the path, its
// owner and its mode, and leave every file as it was.
//
// SQLite opens the file through a checking layer, which refuses the file it
// opened, before SQLite reads a page, unless it is the very file that the
// checks above examined (its device and inode) and its header is ours; so a
// file swapped in between is refused before SQLite could roll a journal or a
// write-ahead log into it.
class SqliteProductSettings final : public IProductSettings {
public:
    // The schema version this code writes; a database of a newer one is
    // refused, never rewritten.
    static constexpr int kSchemaVersion = 1;

    // Opens the database file at `path`. When it is missing, creates it and
    // the folders above it, owner-only (0600 and 0700, whatever the umask),
    // or, with Missing::Fail or ReadOnly, throws NotFound. Throws, leaving
    // every file as it was and creating nothing, when the path is too long
    // for SQLite, is not trusted (see above), is not a settings database of
    // ours (NotOurs), was written by a newer schema (NewerSchema), fails
    // SQLite's quick_check (Damaged), or cannot be written. The quick_check
    // runs when the write-ahead log still holds frames, as a process that
    // died with the store open, or one using it now, leaves it; a store
    // closed cleanly has an empty write-ahead log, and damage in it is refused (Damaged)
    // by the first read that meets it. The write-ahead log and the shared memory stay
    // beside the file between starts; the last close empties the write-ahead log.
    static std::shared_ptr<SqliteProductSettings> open(const std::string& path,
                                                       const OpenOptions& options = {});

    ~SqliteProductSettings() override;

    const std::string& location() const override;
    std::vector<std::string> applications() const override;
    // Kinds are "text", "int32", "int64" and "bool", or the number of a kind
    // this code does not know; a value is listed as SQLite holds it (an
    // integer, a real, bytes or null; a bool's 0 or 1 as a truth).
    void forEachEntry(const std::optional<std::string>& application,
                      const std::function<void(const ListedEntry&)>& visit) const override;
    // Read-only, a transaction reads one snapshot and every write throws.
    std::unique_ptr<ISettingsTransaction> beginTransaction() override;

    // Runs SQLite's full integrity check; true when it finds nothing wrong.
    bool integrityOk() const;

    // Writes a copy of the whole store into the new file `file`, as one read
    // transaction sees it: every commit, those still in the write-ahead log
    // included, in one file that opens as a store of its own. The copy is
    // made under a private name in `file`'s folder, which must be the user's
    // (or root's) and writable by no one else, synced, and only then given
    // its name, which it never takes from anything there (a file or a link:
    // RefusedForSafety); the folder is synced before it returns. Owner-only
    // (0600). Starts go on meanwhile.
    void backupTo(const std::string& file) const;

    // Replaces everything the store holds with what the backup `file` holds,
    // in one step: SQLite copies the backup's pages through this store's own
    // connection, under its writer locks, as one commit into its own write-ahead
    // log, so that nothing already in that write-ahead log can undo it; it is synced
    // before it returns, and marked so that the last close moves it into the
    // file. `file` must be trusted as a store is (the user's or root's, in
    // such a folder, writable by no one else), a store of ours of a schema
    // this code reads, whole (integrity_check) and of the store's page
    // size; anything else is refused with the store left as it was.
    void restoreFrom(const std::string& file);

private:
    explicit SqliteProductSettings(std::shared_ptr<Sqlite::Database> database);

    std::shared_ptr<Sqlite::Database> database_;
};

}  // namespace Kestrin::App
