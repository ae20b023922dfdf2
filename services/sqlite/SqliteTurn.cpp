// The turns that a transaction takes: this process's write turns by file
// identity, under one mutex (a child of fork() starts with a table of its
// own), and a connection's turn among the threads that share it.
#include "SqliteTurn.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include <sqlite3.h>

#include <kestrin/services/RuntimeLocksAfterFork.h>
#include <kestrin/services/StoreError.h>

#include "CheckedOpenVfs.h"
#include "SqliteHandle.h"

namespace Kestrin::App::Sqlite {

struct WriteTurns {
    std::mutex mutex;
    // One for every file: turns are few, and waiters check their own file.
    std::condition_variable freed;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::thread::id> holders;
};

namespace {

// Replaced, never reset, in a child: the parent's threads that waited on
// its condition variable are not in the child, and signalling one that
// counts them would wait for them. The parent's table is left as it is.
WriteTurns* gTurns = new WriteTurns;

std::pair<std::uint64_t, std::uint64_t> keyOf(const FileIdentity& file) {
    return {file.device, file.inode};
}

}  // namespace

void refuseNestedStart(const std::string& path) { throw StoreError::nestedStart(path); }

WriteTurn::WriteTurn(const FileIdentity& file, const std::string& path,
                     std::chrono::milliseconds timeout)
    : turns_(gTurns), file_(file) {
    const auto self = std::this_thread::get_id();
    const auto key = keyOf(file);
    std::unique_lock<std::mutex> lock(turns_->mutex);
    const auto held = turns_->holders.find(key);
    if (held != turns_->holders.end() && held->second == self) refuseNestedStart(path);
    const bool free =
        turns_->freed.wait_for(lock, timeout, [&] { return turns_->holders.count(key) == 0; });
    if (!free) {
        throw StoreError(StoreError::Reason::Busy, path,
                         "another thread holds the database (waited " +
                             std::to_string(timeout.count()) + " ms)");
    }
    turns_->holders.emplace(key, self);
}

WriteTurn::~WriteTurn() {
    // A turn that a child inherited is its parent's table's, which no one
    // in the child reads.
    if (turns_ != gTurns) return;
    {
        const std::lock_guard<std::mutex> lock(turns_->mutex);
        turns_->holders.erase(keyOf(file_));
    }
    turns_->freed.notify_all();
}

void holdWriteTurnsForFork() { gTurns->mutex.lock(); }

void releaseWriteTurnsInParent() { gTurns->mutex.unlock(); }

void resetWriteTurnsInChild() { gTurns = new WriteTurns; }

// Holds the thread's turn at the connection's transactions until it goes,
// unless it is kept for a transaction that outlives it.
class Database::Turn {
public:
    explicit Turn(const Database& database) : database_(&database) {}
    ~Turn() {
        if (!database_) return;
        database_->transactionThread_ = std::thread::id();
        database_->transactionMutex_.unlock();
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    void keep() { database_ = nullptr; }

private:
    const Database* database_;
};

Database::Turn Database::waitForTurn() const {
    refuseIfInherited();
    if (transactionThread_.load() == std::this_thread::get_id()) refuseNestedStart(path_);
    const auto began = std::chrono::steady_clock::now();
    if (!transactionMutex_.try_lock_for(busy_.timeout())) {
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - began);
        throw StoreError(
            StoreError::Reason::Busy, path_,
            "another thread holds the database (waited " + std::to_string(waited.count()) + " ms)");
    }
    transactionThread_ = std::this_thread::get_id();
    return Turn(*this);
}

void Database::readCommitted(const std::function<void()>& read) const {
    if (transactionThread_.load() == std::this_thread::get_id()) {
        const auto lock = lockConnection();
        refuseIfInherited();
        read();
        return;
    }
    // The connection is shared by every thread of this store: a read made
    // while another thread's transaction is open would see its writes,
    // which it may yet roll back. One read transaction then makes the
    // whole read see one committed state.
    const Turn turn = waitForTurn();
    const auto lock = lockConnection();
    inTransaction("BEGIN", [&] {
        checkSchemaOnce();
        read();
    });
}

void Database::inTurnOutsideTransaction(Copy copy, const std::function<void()>& work) const {
    refuseIfInherited();
    std::unique_ptr<WriteTurn> turnOfFile;
    if (copy == Copy::Writing && process_) {
        turnOfFile = std::make_unique<WriteTurn>(process_->identity(), path_, busy_.timeout());
    }
    const Turn turn = waitForTurn();
    const auto lock = lockConnection();
    work();
}

void Database::beginTransaction() {
    refuseIfInherited();
    // Before any turn or lock: a runtime lock that a child can never take
    // stops it here, where it holds nothing that other starts wait for.
    passRuntimeLocksAfterFork();
    // The file's turn first, then the connection's: a thread that waits for
    // the connection then holds no file's turn that another one waits for.
    std::unique_ptr<WriteTurn> turnOfFile;
    if (!readOnly_ && process_) {
        turnOfFile = std::make_unique<WriteTurn>(process_->identity(), path_, busy_.timeout());
    }
    Turn turn = waitForTurn();
    const auto lock = lockConnection();
    execute(readOnly_ ? "BEGIN" : "BEGIN IMMEDIATE");
    try {
        checkSchemaOnce();
        // No other writer fills the log while this transaction holds its
        // write lock: found empty, the file holds every commit.
        logEmptyAtBegin_ = !readOnly_ && logEmpty();
        changesAtBegin_ = sqlite3_total_changes(connection_);
    } catch (...) {
        sqlite3_exec(connection_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    writeTurn_ = std::move(turnOfFile);
    turn.keep();
}

void Database::finishTransaction(bool commit, Flush flush) {
    // A transaction that a child of fork() inherited is its parent's to end.
    if (inherited()) {
        if (commit) refuseIfInherited();
        return;
    }
    const auto turnOfFile = std::move(writeTurn_);
    const Turn turn(*this);  // taken when the transaction began
    const auto lock = lockConnection();
    if (!commit) {
        sqlite3_exec(connection_, "ROLLBACK", nullptr, nullptr, nullptr);
        return;
    }
    // A transaction that changed nothing writes nothing to the log, and
    // has nothing to sync. The count's older, narrower form serves (the
    // store needs SQLite 3.33, not 3.37): only whether it moved is asked,
    // and no transaction changes two thousand million rows.
    const bool lasting =
        flush == Flush::Wait && sqlite3_total_changes(connection_) != changesAtBegin_;
    // Nothing reaches the log before COMMIT (cache_spill is off), so the
    // mark is in the commit's frames.
    const LogCommit logCommit(
        logFile(), lasting ? LogCommit::Kind::MustLast : LogCommit::Kind::MaySkipTheDisk);
    try {
        // The mark of a commit that had to last is out of date once the
        // file holds every commit; it is dropped with the next one.
        if (lasting) {
            write(kStoreScope, kLastingCommitKey, SettingsValue(true));
        } else if (logEmptyAtBegin_ && sqlite3_total_changes(connection_) != changesAtBegin_) {
            erase(kStoreScope, kLastingCommitKey);
        }
        if (sqlite3_exec(connection_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) fail("");
    } catch (...) {
        sqlite3_exec(connection_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    if (logCommit.outcome() == LogCommit::Outcome::NotLasting) {
        throw StoreError(StoreError::Reason::NotLasting, path_,
                         "recorded, but the disk did not confirm that the commit lasts, and it "
                         "could not be taken back");
    }
}

sqlite3_file* Database::logFile() const {
    sqlite3_file* log = nullptr;
    if (sqlite3_file_control(connection_, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) !=
            SQLITE_OK ||
        !log || !log->pMethods) {
        return nullptr;
    }
    return log;
}

bool Database::logEmpty() const {
    sqlite3_file* log = logFile();
    sqlite3_int64 size = -1;
    return log && log->pMethods->xFileSize(log, &size) == SQLITE_OK && size == 0;
}

}  // namespace Kestrin::App::Sqlite
