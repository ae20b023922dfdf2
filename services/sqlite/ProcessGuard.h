#pragma once

#include <sys/types.h>

#include <string>

#include "FileSafety.h"

namespace Kestrin::App::Sqlite {

// A store's connection, bound to the process that opened it.
//
// SQLite keeps, per process, a table of the locks it holds on each file. A
// child made by fork() inherits the table but not the locks, so a connection
// that the child inherited, or opens anew to the same file while an
// inherited one lives, believes it holds locks it does not have. Other
// processes then take themselves for the store's last users and remove its
// write-ahead log, and the child's commits are lost. A child must therefore
// destroy the stores it inherited before it opens them again.
class ProcessGuard {
public:
    // Refuses (InputOutput) when this process still holds, inherited over a
    // fork, a connection to the file `identity`; registers this one.
    ProcessGuard(const std::string& path, const FileIdentity& identity);
    ~ProcessGuard();
    ProcessGuard(const ProcessGuard&) = delete;
    ProcessGuard& operator=(const ProcessGuard&) = delete;

    // True in a process forked from the one that opened the connection.
    bool inherited() const;
    // Refuses (InputOutput) any use of an inherited connection.
    void checkNotInherited() const;

private:
    std::string path_;
    FileIdentity identity_;
    pid_t process_;
};

}  // namespace Kestrin::App::Sqlite
