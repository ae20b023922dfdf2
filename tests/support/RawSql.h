#pragma once

#include <stdexcept>
#include <string>

#include <sqlite3.h>

namespace Kestrin::Testing {

// A connection to the database file at `path` behind the stores' back, kept
// open for states that only an open connection (or a killed process) leaves
// on disk.
class RawConnection {
public:
    explicit RawConnection(const std::string& path) {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
            sqlite3_close(db_);
            throw std::runtime_error("cannot open " + path);
        }
    }
    ~RawConnection() { sqlite3_close(db_); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    void run(const char* sql) {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
            const std::string error = message ? message : "";
            sqlite3_free(message);
            throw std::runtime_error(error);
        }
    }

private:
    sqlite3* db_ = nullptr;
};

// Runs `sql` on the database file at `path` directly, behind the stores' back.
inline void rawSql(const std::string& path, const char* sql) { RawConnection(path).run(sql); }

}  // namespace Kestrin::Testing
