#pragma once

#include <stdexcept>
#include <string>

#include <sqlite3.h>

namespace Kestrin::Testing {

// Runs `sql` on the database file at `path` directly, behind the stores' back.
inline void rawSql(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot open " + path);
    char* message = nullptr;
    const int result = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    const std::string error = message ? message : "";
    sqlite3_free(message);
    sqlite3_close(db);
    if (result != SQLITE_OK) throw std::runtime_error(error);
}

}  // namespace Kestrin::Testing
