#pragma once

// The checked file layer through which SQLite opens a store's database, so
// that a file swapped in after the safety checks is refused unread.

#include <optional>
#include <string>

#include <kestrin/services/StoreError.h>

struct sqlite3_file;

#include "DatabaseHeader.h"
#include "FileSafety.h"

namespace Kestrin::App::Sqlite {

// The name of the SQLite file layer through which the stores open their
// databases, registered once (never as the default): the system's own,
// except that it opens a main database file only when the file it opened is
// the one that the safety checks found at its path, and its header is ours.
// It refuses any other (SQLITE_CANTOPEN) before SQLite reads a page, so a
// foreign file swapped in after the checks never gets a journal or a
// write-ahead log rolled into it. The file need not hold the bytes it held
// when checked: another start of ours may have committed in between.
// Journals are opened as usual; a write-ahead log is opened as usual and
// its syncs pass through WalCommit below.
const char* checkedVfsName();

// How one commit's sync of the write-ahead log goes. The connections commit
// with synchronous=FULL, so that SQLite syncs the write-ahead log after writing a
// commit's frames and before any other connection can see the commit.
//
// A commit that may skip the disk has that one sync left out, which makes
// it what synchronous=NORMAL would make it. A commit that must last has its
// sync tried again while a signal interrupts it; when it still fails, the
// frames it wrote are cut from the write-ahead log before SQLite goes on, so that the
// failed commit is gone for every reader and for the recovery of the write-ahead log
// that the next process to open the store makes. When even the cut fails,
// the sync is reported done: the commit then stands, seen by all, and
// outcome() says that it is not known to last.
struct WalFile;

class WalCommit {
public:
    enum class Kind { MaySkipTheDisk, MustLast };
    enum class Outcome { AsAsked, NotLasting };
    // For the commit about to be made on the write-ahead log `wal` (the connection's
    // SQLITE_FCNTL_JOURNAL_POINTER); one opened elsewhere is left alone.
    WalCommit(sqlite3_file* wal, Kind kind);
    ~WalCommit();
    WalCommit(const WalCommit&) = delete;
    WalCommit& operator=(const WalCommit&) = delete;

    Outcome outcome() const;

private:
    WalFile* wal_;
};

// While it lives, opens of a main database on this thread through the
// checked layer expect a store of ours at `path`, the file `identity`, with
// a write-ahead log of `walSize` bytes beside it as the checks found it (a
// main database opened with no expectation is refused).
class ExpectedMainFile {
public:
    ExpectedMainFile(const std::string& path, const FileTrust::FileIdentity& identity,
                     std::size_t walSize);
    ~ExpectedMainFile();
    ExpectedMainFile(const ExpectedMainFile&) = delete;
    ExpectedMainFile& operator=(const ExpectedMainFile&) = delete;

    // Why the file that SQLite opened was refused, if it was.
    const std::optional<StoreError>& refusal() const { return refusal_; }
    // What the header of the file that SQLite opened says.
    const HeaderFacts& facts() const { return facts_; }

private:
    friend struct CheckedOpen;
    const std::string& path_;
    FileTrust::FileIdentity identity_;
    std::size_t walSize_;
    std::optional<StoreError> refusal_;
    HeaderFacts facts_;
    ExpectedMainFile* previous_;
};

}  // namespace Kestrin::App::Sqlite
