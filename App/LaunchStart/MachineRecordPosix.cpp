// The machine-wide installation record on POSIX systems: one file,
// /var/lib/kestrin/PRODUCT/DateTime, holding the installation time's bytes,
// written by root and trusted only while root alone can change it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <kestrin/LaunchStart.h>
#include <kestrin/services/StoreError.h>

#include "ProductName.h"
#include "UtcTimestamp.h"

namespace Kestrin::App {
namespace {

using Reason = StoreError::Reason;

const char* const kRecordFile = "DateTime";
// An installation time is a short text; anything longer is not a record.
constexpr std::size_t kLongestRecord = 4096;

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

std::string modeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Refuses what anyone but root could have written or could swap.
void checkRootOnly(const std::string& record, const std::string& path, const struct stat& info) {
    if (info.st_uid == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0) return;
    throw StoreError(Reason::RefusedForSafety, record,
                     "refused: " + path + " is owned by uid " + std::to_string(info.st_uid) +
                         ", mode " + modeText(info.st_mode) +
                         "; a machine's installation record must be root's and writable by "
                         "no one else");
}

std::string parentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The folders of a record's path that do not exist yet, outermost first.
void makeFolders(const std::string& folder, const std::string& record) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) == 0) return;
    if (folder != "/") makeFolders(parentOf(folder), record);
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
        throw StoreError(Reason::InputOutput, record, systemError("cannot create " + folder));
    }
    ::chmod(folder.c_str(), 0755);
}

}  // namespace

std::string machineInstallationLocation(const std::string& product) {
    CheckProductName(product);
    const char* records = std::getenv("KESTRIN_MACHINE_RECORDS");
    const std::string base = records && records[0] == '/' ? records : "/var/lib/kestrin";
    return base + "/" + product;
}

std::optional<std::string> machineInstallationTime(const std::string& product) {
    const std::string folder = machineInstallationLocation(product);
    const std::string record = folder + "/" + kRecordFile;
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) {
        if (errno == ENOENT) return std::nullopt;
        throw StoreError(Reason::InputOutput, record, systemError("cannot examine " + folder));
    }
    // Whoever may write the folder above could swap the record's folder.
    for (const auto& path : {parentOf(folder), folder}) {
        struct stat each {};
        if (::lstat(path.c_str(), &each) != 0) {
            throw StoreError(Reason::InputOutput, record, systemError("cannot examine " + path));
        }
        if (!S_ISDIR(each.st_mode)) {
            throw StoreError(Reason::RefusedForSafety, record,
                             "refused: " + path + " is not a folder");
        }
        checkRootOnly(record, path, each);
    }
    const int fd = ::open(record.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        if (errno == ELOOP) {
            throw StoreError(Reason::RefusedForSafety, record, "refused: a symbolic link");
        }
        throw StoreError(Reason::InputOutput, record, systemError("cannot open"));
    }
    std::string text;
    try {
        if (::fstat(fd, &info) != 0) {
            throw StoreError(Reason::InputOutput, record, systemError("cannot examine"));
        }
        if (!S_ISREG(info.st_mode)) {
            throw StoreError(Reason::RefusedForSafety, record, "refused: not a regular file");
        }
        checkRootOnly(record, record, info);
        char buffer[kLongestRecord + 1];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) throw StoreError(Reason::InputOutput, record, systemError("cannot read"));
            if (got == 0) break;
            text.append(buffer, static_cast<std::size_t>(got));
            if (text.size() > kLongestRecord) {
                throw StoreError(Reason::Damaged, record,
                                 "longer than " + std::to_string(kLongestRecord) +
                                     " bytes: not an installation record");
            }
        }
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return text;
}

std::string recordMachineInstallation(const std::string& product, const std::string& dateTime) {
    const std::string folder = machineInstallationLocation(product);
    const std::string record = folder + "/" + kRecordFile;
    if (::geteuid() != 0) {
        throw StoreError(Reason::InputOutput, record,
                         "a machine's installation is recorded by root");
    }
    const std::string recorded = dateTime.empty() ? UtcTimestamp() : dateTime;
    makeFolders(folder, record);
    // Written whole beside the record and renamed over it: a reader sees the
    // old record or the new one, never a part.
    const std::string staged = record + ".new-" + std::to_string(::getpid());
    const int fd =
        ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) throw StoreError(Reason::InputOutput, record, systemError("cannot create"));
    bool written = ::fchmod(fd, 0644) == 0;
    for (std::size_t at = 0; written && at < recorded.size();) {
        const ssize_t put = ::write(fd, recorded.data() + at, recorded.size() - at);
        if (put < 0 && errno == EINTR) continue;
        written = put > 0;
        if (written) at += static_cast<std::size_t>(put);
    }
    written = written && ::fsync(fd) == 0;
    int error = errno;
    std::string cause = written ? std::string() : systemError("cannot write");
    ::close(fd);
    if (written && ::rename(staged.c_str(), record.c_str()) != 0) {
        error = errno;
        cause = systemError("cannot replace");
        written = false;
    }
    if (!written) {
        ::unlink(staged.c_str());
        throw StoreError(error == ENOSPC ? Reason::DiskFull : Reason::InputOutput, record, cause);
    }
    return recorded;
}

}  // namespace Kestrin::App
