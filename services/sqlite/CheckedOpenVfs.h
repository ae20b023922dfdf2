#pragma once

// The checked file layer through which SQLite opens a store's database, so
// that a file swapped in after the safety checks is refused unread.

#include <optional>
#include <string>

#include <kestrin/services/StoreError.h>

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
// Journals and logs are opened as usual.
const char* checkedVfsName();

// While it lives, opens of a main database on this thread through the
// checked layer expect a store of ours at `path`, the file `identity`, with
// a write-ahead log of `logSize` bytes beside it as the checks found it (a
// main database opened with no expectation is refused).
class ExpectedMainFile {
public:
    ExpectedMainFile(const std::string& path, const FileIdentity& identity, std::size_t logSize);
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
    FileIdentity identity_;
    std::size_t logSize_;
    std::optional<StoreError> refusal_;
    HeaderFacts facts_;
    ExpectedMainFile* previous_;
};

}  // namespace Kestrin::App::Sqlite
