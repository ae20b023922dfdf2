#pragma once

#include <string>

namespace Kestrin::App::Sqlite {

// The name of the SQLite file layer through which the stores open their
// databases, registered once (never as the default): the system's own,
// except that it opens a main database file only when the file it opened
// passes the same header check as the file that the safety checks read, and
// refuses it (SQLITE_CANTOPEN) before SQLite reads a page otherwise. A
// foreign file swapped in between the checks and SQLite's open thus never
// gets a journal or a write-ahead log rolled into it. The file need not hold
// the very bytes that were checked: another start of ours may have
// committed in between. Journals and logs are opened as usual.
const char* checkedVfsName();

// While it lives, opens of a main database on this thread through the
// checked layer expect a store of ours at `path` (a main database opened
// with no expectation is refused).
class ExpectedMainFile {
public:
    explicit ExpectedMainFile(const std::string& path);
    ~ExpectedMainFile();
    ExpectedMainFile(const ExpectedMainFile&) = delete;
    ExpectedMainFile& operator=(const ExpectedMainFile&) = delete;

    // True when an open was refused because the file was not the one checked.
    bool refusedAnother() const { return refusedAnother_; }

private:
    friend struct CheckedOpen;
    const std::string& path_;
    bool refusedAnother_ = false;
    ExpectedMainFile* previous_;
};

}  // namespace Kestrin::App::Sqlite
