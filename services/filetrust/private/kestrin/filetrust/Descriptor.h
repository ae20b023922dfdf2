#pragma once

// Descriptors that close themselves, and the look-ups that this library
// makes relative to an opened folder: a name is checked and used through
// one descriptor, never looked up twice.

#include <sys/stat.h>

#include <string>

namespace Kestrin::FileTrust {

// An open file descriptor, closed when it goes; -1 for none.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor();
    Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Opens the folder `path`, following links anywhere in it, the folder's own
// name included. None, with errno set, when it cannot.
Descriptor openFolder(const std::string& path);

// Opens the folder `name` in `folder`, refusing a link there (ELOOP or
// ENOTDIR). None, with errno set, when it cannot.
Descriptor openFolderAt(int folder, const std::string& name);

// Opens the file `name` in `folder` with `flags` (O_NOFOLLOW and O_CLOEXEC
// added): a link there is refused with ELOOP. None, with errno set.
Descriptor openFileAt(int folder, const std::string& name, int flags, mode_t mode = 0);

// What `name` in `folder` is, the link itself when it is one; false, with
// errno set, when it cannot be examined.
bool examineAt(int folder, const std::string& name, struct stat& info);

// What the open `fd` is; false, with errno set.
bool examine(int fd, struct stat& info);

// Makes what was written to the open `fd` lasting, a folder's names
// included: fsync, again while a signal interrupts it. False, with errno
// set, when the disk does not confirm it.
bool syncToDisk(int fd);

// "WHAT: the text of errno".
std::string systemError(const std::string& what);

}  // namespace Kestrin::FileTrust
