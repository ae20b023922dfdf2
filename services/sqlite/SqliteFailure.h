#pragma once

// How the SQLite store fails: a connection's failures in StoreError's reasons,
// and the refusal of a store whose transaction has ended.

#include <chrono>
#include <string>

struct sqlite3;

namespace Kestrin::App::Sqlite {

// Throws the last failure on `connection` as StoreError at `path`: DiskFull,
// Busy (saying it `waited`), NotOurs, Damaged or InputOutput, with SQLite's
// words after `context` ("write failed: ").
[[noreturn]] void failOnConnection(sqlite3* connection, const std::string& path,
                                   std::chrono::milliseconds waited, const std::string& context);

// Throws StoreError for a store or transaction of the store at `path` used
// once its transaction has ended.
[[noreturn]] void failEnded(const std::string& path);

}  // namespace Kestrin::App::Sqlite
