#pragma once

// A store's connection to its database file, which every other part of the
// store goes through: its opening, its reads and writes, its transaction and
// commit, and the copies of a whole store, all defined in Database.cpp.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <kestrin/services/ForkGate.h>
#include <kestrin/services/OpenOptions.h>
#include <kestrin/services/SettingsValue.h>
#include <kestrin/services/StoreError.h>

#include "BusyWait.h"
#include "ProcessGuard.h"
#include "Statement.h"

struct sqlite3;
struct sqlite3_file;

namespace Kestrin::App::Sqlite {

class FileWriterLock;

// The most that a checkpoint leaves of the write-ahead log, which is kept
// between starts.
inline constexpr std::int64_t kWalSizeLimit = 1 << 20;
// How much of the write-ahead log the commits that skip the disk may leave
// at a last close. Small: the first open after a last close reads the whole
// write-ahead log again to index it, and forgets what a checkpoint had moved
// into the file, so that only a close that empties it keeps it short.
inline constexpr std::int64_t kWalCloseLimit = 64 << 10;

// Every entry belongs to one scope: the product's, or "application/NAME".
inline constexpr const char* kProductScope = "product";
inline constexpr const char* kApplicationScopePrefix = "application/";
// The store's own entries, which no listing shows: one of them is there
// from a commit that had to last until a close finds the write-ahead log
// emptied into the file, so that whichever connection closes last moves
// such a commit into the file. The key's text is the one stores hold.
inline constexpr const char* kStoreScope = "store";
inline constexpr const char* kLastingCommitKey = "LogHoldsLastingCommit";

class CreationUndo;

// One connection to a store's database file: how it is opened (the safety
// checks, the schema, the integrity check of a store whose write-ahead log
// holds frames, WAL), the reads and writes of one value, and the transaction
// that a start runs in.
//
// Its locks, each with one meaning, taken in this order:
// - the file's writer lock (FileWriterLock), this process's one writer of
//   the file at a time, for a transaction of a writable connection;
// - the transaction lock (TransactionLock), the connection's one
//   transaction at a time among the threads that share it, held from a
//   transaction's begin to its end;
// - the connection lock (ConnectionLock), held around every sequence of
//   calls into SQLite on the connection, always inside the fork gate.
// The opening and the closing are inside the fork gate as well.
class Database final : private ProcessGuard::Connection {
public:
    static std::shared_ptr<Database> open(const std::string& path, const OpenOptions& options);

    // Makes the new, empty, owner-only `file` a store of ours in WAL mode;
    // failures name `store`, the store it is made for.
    static void writeSchemaInto(const std::string& file, const std::string& store,
                                const OpenOptions& options);

    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const std::string& path() const { return path_; }

    // The connection lock, taken inside the fork gate and released before
    // leaving it.
    class ConnectionLock {
    public:
        ConnectionLock(std::recursive_mutex& mutex, std::chrono::milliseconds bound)
            : inside_(bound), lock_(mutex) {}

    private:
        InsideForkGate inside_;
        std::unique_lock<std::recursive_mutex> lock_;
    };
    ConnectionLock lockConnection() const {
        return ConnectionLock(connectionMutex_, busy_.timeout());
    }

    // Opened read-only before any schema was made: the file holds nothing.
    bool holdsNothing() const { return holdsNothing_; }

    std::optional<SettingsValue> read(const std::string& scope, const std::string& key);
    void write(const std::string& scope, const std::string& key, const SettingsValue& value);
    // True when there was a value.
    bool erase(const std::string& scope, const std::string& key);

    // Waits for the database's transaction, up to the busy timeout for
    // another thread and for another process, and begins it: immediate,
    // taking the write lock at once, unless opened read-only. A thread that
    // has a transaction open on the same file already, through this
    // connection or another, is refused at once (NestedStart). Returns the
    // transaction's number, by which transactionOpen() knows it.
    std::uint64_t beginTransaction();
    // Under the connection lock: whether the transaction numbered
    // `transaction` is the one open, not ended by a commit or rollback.
    bool transactionOpen(std::uint64_t transaction) const {
        return transaction != 0 && openTransaction_ == transaction;
    }
    // Commits (or rolls back) the transaction and lets the next one begin.
    // A failed commit rolls back and throws; nothing of it is then seen by
    // anyone. The connection commits with synchronous=FULL, which a
    // transaction cannot change once begun, and each commit chooses when it
    // knows what it wrote (WalCommit): one that waits for the disk is
    // synced before any other connection sees it, one that skips it is
    // what NORMAL makes it, atomic and safe from a crash of the process.
    // Throws StoreError (NotLasting) for a commit that waited for the disk,
    // is seen by all, and is not known to last.
    enum class Flush { Wait, Skip };
    void finishTransaction(bool commit, Flush flush = Flush::Wait);

    // Runs `read` on the connection so that it sees only committed writes:
    // outside a transaction of the calling thread, it takes the transaction
    // lock as a transaction does and reads in a read transaction of its own;
    // inside one, it reads what that transaction sees.
    void readCommitted(const std::function<void()>& read) const;

    bool integrityOk() const;

    // The copies of a whole store: into the new file `file`, as one read
    // transaction sees the store; and from the backup `file`, checked to be
    // a store of ours, under this store's own locks and into its own
    // write-ahead log. SqliteProductSettings's backupTo and restoreFrom say
    // the rules.
    void backupInto(const std::string& file) const;
    void restoreFrom(const std::string& file);

    // Runs `work` under the connection lock and the transaction lock but
    // with no transaction open, for a copy that SQLite runs in transactions
    // of its own; `writing` takes the file's writer lock first, as a
    // transaction does.
    enum class Copy { Reading, Writing };
    void lockedOutsideTransaction(Copy copy, const std::function<void()>& work) const;

    // A statement prepared for one use; throws when it cannot be.
    Statement prepared(const char* sql) const;
    // The opening itself, after which `undo` keeps or removes what it made.
    static std::shared_ptr<Database> openChecked(const std::string& path,
                                                 const OpenOptions& options, CreationUndo& undo);

    // The last failure on the connection, with its reason; `context` comes
    // before its words ("write failed: ").
    [[noreturn]] void fail(const std::string& context) const;

private:
    Database(std::string path, sqlite3* connection, const OpenOptions& options);

    // True for a fresh file, which `allowFresh` accepts.
    bool checkSchema(bool allowFresh) const;
    void checkSchemaOnce(bool walEmpty) const;
    bool checkFileHeader() const;
    void keepWalFiles(std::int64_t pageSize);
    void prepareSchema();
    void checkSchemaAndIntegrity();
    void checkQuickly();
    void switchToWal();
    class TransactionLock;
    // Takes the transaction lock for the calling thread, waiting up to the
    // busy timeout for another thread's transaction.
    TransactionLock lockTransaction() const;
    // True in a child of fork() that inherited the connection.
    bool inherited() const;
    // Refuses any use of an inherited connection.
    void refuseIfInherited() const;
    void execute(const char* sql) const;
    // The write-ahead log as the connection has it open, or none.
    sqlite3_file* walFile() const;
    // Whether the store's state is that of the file alone: its write-ahead
    // log has no bytes, as a close that moved it into the file leaves it.
    bool walEmpty() const;
    // Whether a commit that had to last may be in the write-ahead log, not
    // yet in the file; true when it cannot be told.
    bool lastingCommitInWal();
    // Runs `work` between `begin` and COMMIT, rolled back when it throws.
    void inTransaction(const char* begin, const std::function<void()>& work) const;
    sqlite3_stmt* cachedStatement(const char* sql);
    // In a child of fork(): rolls back and closes the inherited connection
    // in the child's memory, leaving the parent's files as they are.
    void closeInChild(std::chrono::milliseconds timeout) override;

    std::string path_;
    sqlite3* connection_;
    // The busy timeout, and the time waited, which SQLite's calls write from
    // within the connection's operations, under the connection's lock.
    mutable BusyWait busy_;
    bool readOnly_;
    bool holdsNothing_ = false;
    // Opened on its header alone; checkSchemaOnce() checks it in the first
    // transaction.
    mutable bool schemaUnchecked_ = false;
    // The connection's count of changed rows when its transaction began.
    int changesAtBegin_ = 0;
    // Whether the write-ahead log was empty when the transaction began.
    bool walEmptyAtBegin_ = false;
    // How many frames this connection's last commit left in the write-ahead
    // log: a last close checkpoints it into the file when they have reached
    // kWalCloseLimit, or when any connection's commit had to last.
    int walFrames_ = 0;
    int walCloseFrames_ = 0;
    int walCheckpointFrames_ = 0;
    static int afterCommit(void* database, sqlite3* connection, const char* name, int frames);
    std::unique_ptr<StatementCache> statements_;
    std::unique_ptr<ProcessGuard> process_;
    mutable std::recursive_mutex connectionMutex_;
    // The transaction lock, held by the thread whose transaction is open.
    mutable std::timed_mutex transactionMutex_;
    mutable std::atomic<std::thread::id> transactionThread_{};
    // The number of the transaction that is open (0 for none), and of the
    // last one begun, under the connection lock: a transaction's stores
    // work only while their own is the open one.
    std::uint64_t openTransaction_ = 0;
    std::uint64_t lastTransaction_ = 0;
    // The file's writer lock, while a transaction of a writable connection
    // is open.
    std::unique_ptr<FileWriterLock> fileWriterLock_;
};

}  // namespace Kestrin::App::Sqlite
