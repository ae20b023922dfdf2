#pragma once

// A store's connection bound to the process that opened it, so that a
// child of fork() neither uses an inherited one nor opens the file beside it.

#include <sys/types.h>

#include <chrono>
#include <string>

#include <kestrin/filetrust/FileIdentity.h>

namespace Kestrin::App::Sqlite {

// A store's connection, bound to the process that opened it.
//
// SQLite keeps, per process, a table of the locks it holds on each file. A
// child made by fork() inherits the table but not the locks, so a connection
// that the child inherited, or opens anew to the same file while an
// inherited one lives, believes it holds locks it does not have. Other
// processes then take themselves for the store's last users and empty its
// write-ahead log (or remove it, when they keep no write-ahead log), and the child's
// commits are lost. A child therefore never
// uses a connection it inherited, and before it opens the same file again it
// closes, in its own memory, every connection to it that it inherited: a
// child never acts for its parent, so nothing is checkpointed, removed or
// committed.
class ProcessGuard {
public:
    // What the guard closes in a child.
    class Connection {
    public:
        // Closes the connection in the child's memory, waiting up to
        // `timeout` for what that needs; throws StoreError when it cannot.
        virtual void closeInChild(std::chrono::milliseconds timeout) = 0;

    protected:
        ~Connection() = default;
    };

    // In a child of fork(), closes first the connections to the file
    // `identity` that it inherited; refuses (InputOutput) when one of them
    // cannot be closed (it was mid-call at the fork, or its owner gave up
    // closing it), and throws what closing one throws, Busy when it waits
    // longer than `timeout`. Registers this one.
    ProcessGuard(const std::string& path, const FileTrust::FileIdentity& identity,
                 std::chrono::milliseconds timeout);
    ~ProcessGuard();
    ProcessGuard(const ProcessGuard&) = delete;
    ProcessGuard& operator=(const ProcessGuard&) = delete;

    // The connection that a child may close; none until it is opened, and
    // none again once its owner has let it go.
    void attach(Connection* connection);
    void detach();

    const FileTrust::FileIdentity& identity() const { return identity_; }
    // True in a process forked from the one that opened the connection.
    bool inherited() const;
    // Refuses (InputOutput) any use of an inherited connection.
    void checkNotInherited() const;

private:
    std::string path_;
    FileTrust::FileIdentity identity_;
    pid_t process_;
    Connection* connection_ = nullptr;
};

}  // namespace Kestrin::App::Sqlite
