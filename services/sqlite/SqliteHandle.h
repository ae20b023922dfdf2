#pragma once

// A store's connection to its database file, which every other part of the
// store goes through; its members are defined by role, in this file's
// source, SqliteOpen.cpp, SqliteTurn.cpp and SqliteBackup.cpp.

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

class WriteTurn;

// The most that a checkpoint leaves of the write-ahead log, which is kept
// between starts.
inline constexpr std::int64_t kLogSizeLimit = 1 << 20;
// How much of the log the commits that skip the disk may leave at a last
// close. Small: the first open after a last close reads the whole log again
// to index it, and forgets what a checkpoint had moved into the file, so
// that only a close that empties the log keeps it short.
inline constexpr std::int64_t kLogCloseLimit = 64 << 10;

// Every entry belongs to one scope: the product's, or "application/NAME".
inline constexpr const char* kProductScope = "product";
inline constexpr const char* kApplicationScopePrefix = "application/";
// The store's own entries, which no listing shows: one of them is there
// from a commit that had to last until a close finds the write-ahead log
// emptied into the file, so that whichever connection closes last moves
// such a commit into the file.
inline constexpr const char* kStoreScope = "store";
inline constexpr const char* kLastingCommitKey = "LogHoldsLastingCommit";

class CreationUndo;

// One connection to a store's database file: how it is opened (the safety
// checks, the schema, the integrity check of a store whose log holds frames,
// WAL), the reads and writes of
// one value, and the transaction that a start runs in. Every use of the
// connection holds lockConnection(), and the opening and the closing are
// inside the fork gate as well.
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

    // The connection's lock, taken inside the fork gate and released before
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
    // connection or another, is refused at once (NestedStart).
    void beginTransaction();
    // Commits (or rolls back) the transaction and lets the next one begin.
    // A failed commit rolls back and throws; nothing of it is then seen by
    // anyone. The connection commits with synchronous=FULL, which a
    // transaction cannot change once begun, and each commit chooses when it
    // knows what it wrote (LogCommit): one that waits for the disk is
    // synced before any other connection sees it, one that skips it is
    // what NORMAL makes it, atomic and safe from a crash of the process.
    // Throws StoreError (NotLasting) for a commit that waited for the disk,
    // is seen by all, and is not known to last.
    enum class Flush { Wait, Skip };
    void finishTransaction(bool commit, Flush flush = Flush::Wait);

    // Runs `read` on the connection so that it sees only committed writes:
    // outside a transaction of the calling thread, it waits its turn as a
    // transaction does and reads in a read transaction of its own; inside
    // one, it reads what that transaction sees.
    void readCommitted(const std::function<void()>& read) const;

    bool integrityOk() const;

    // The copies of a whole store (SqliteBackup.cpp): into the new file
    // `file`, as one read transaction sees the store; and from the backup
    // `file`, checked to be a store of ours, in this store's own write turn
    // and log. SqliteProductSettings's backupTo and restoreFrom say the rules.
    void backupInto(const std::string& file) const;
    void restoreFrom(const std::string& file);

    // Runs `work` under the connection's lock, in the calling thread's turn
    // at the connection's transactions but with none open, for a copy that
    // SQLite runs in transactions of its own; `writing` takes the file's
    // turn among this process's writers first, as a transaction does.
    enum class Copy { Reading, Writing };
    void inTurnOutsideTransaction(Copy copy, const std::function<void()>& work) const;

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
    void checkSchemaOnce() const;
    void keepLogFiles();
    void prepareSchema();
    void checkSchemaAndIntegrity();
    void checkQuickly();
    void switchToWal();
    class Turn;
    // Takes the thread's turn at the connection's transactions, waiting up
    // to the busy timeout for another thread's.
    Turn waitForTurn() const;
    // True in a child of fork() that inherited the connection.
    bool inherited() const;
    // Refuses any use of an inherited connection.
    void refuseIfInherited() const;
    void execute(const char* sql) const;
    // The write-ahead log as the connection has it open, or none.
    sqlite3_file* logFile() const;
    // Whether the store's state is that of the file alone: its log has no
    // bytes, as a close that moved the log into the file leaves it.
    bool logEmpty() const;
    // Whether a commit that had to last may be in the log, not yet in the
    // file; true when it cannot be told.
    bool lastingCommitInLog();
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
    // Whether the log was empty when the transaction began.
    bool logEmptyAtBegin_ = false;
    // How many frames this connection's last commit left in the log: a last
    // close checkpoints the log into the file when they have reached
    // kLogCloseLimit, or when any connection's commit had to last.
    int logFrames_ = 0;
    int logCloseFrames_ = 0;
    int logCheckpointFrames_ = 0;
    static int afterCommit(void* database, sqlite3* connection, const char* name, int frames);
    std::unique_ptr<StatementCache> statements_;
    std::unique_ptr<ProcessGuard> process_;
    mutable std::recursive_mutex connectionMutex_;
    // Held by the thread whose transaction is open.
    mutable std::timed_mutex transactionMutex_;
    mutable std::atomic<std::thread::id> transactionThread_{};
    // The file's turn among this process's writers, while a transaction of
    // a writable connection is open.
    std::unique_ptr<WriteTurn> writeTurn_;
};

}  // namespace Kestrin::App::Sqlite
