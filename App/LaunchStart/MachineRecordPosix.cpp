// The machine-wide installation record on POSIX systems: one file,
// /var/lib/kestrin/PRODUCT/DateTime, holding the installation time's bytes,
// written by root and trusted only while root alone can change it and every
// folder on the way to it. Reader and writer reach it alike: the records
// folder through root's folders from "/", the product's folder and the file
// by descriptor without following links, each checked by one rule.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include <kestrin/LaunchStart.h>
#include <kestrin/filetrust/Descriptor.h>
#include <kestrin/filetrust/FolderCreation.h>
#include <kestrin/filetrust/OwnerRule.h>
#include <kestrin/filetrust/PrivateName.h>
#include <kestrin/filetrust/TrustedPath.h>
#include <kestrin/services/StoreError.h>

#include "InstallationRecord.h"
#include "ProductName.h"
#include "UtcTimestamp.h"

namespace Kestrin::App {
namespace {

using FileTrust::Descriptor;
using FileTrust::Owners;
using FileTrust::systemError;
using Reason = StoreError::Reason;

const char* const kRecordFile = "DateTime";
const char* const kDefaultRecords = "/var/lib/kestrin";
// An installation time is a short text; anything longer is not a record.
constexpr std::size_t kLongestRecord = 4096;
constexpr mode_t kFolderMode = 0755;

// The folder that holds every product's record. A relative path would name
// a place that depends on the caller's working folder, so it is refused
// rather than replaced by the default.
std::string recordsFolder() {
    const char* records = std::getenv("KESTRIN_MACHINE_RECORDS");
    if (!records || records[0] == '\0') return kDefaultRecords;
    if (records[0] != '/') {
        throw StoreError(Reason::InputOutput, records,
                         "KESTRIN_MACHINE_RECORDS must be an absolute path; a relative one "
                         "would depend on the working folder");
    }
    return records;
}

// The product's folder of records, open and checked as the reader checks
// it: root's and writable by no one else, reached through root's folders
// alone; made 0755 when `create`. None when there is no record and none is
// to be made.
Descriptor productFolder(const std::string& product, const std::string& record, bool create) {
    const std::string base = recordsFolder();
    const std::string folder = base + "/" + product;
    const Descriptor records = FileTrust::openTrustedPath(
        record, base, Owners::Root, create ? std::optional<mode_t>(kFolderMode) : std::nullopt);
    if (!records) return Descriptor();
    Descriptor opened;
    if (create) {
        opened =
            FileTrust::makeFolderAt(records.get(), product, kFolderMode, record, folder).folder;
    } else {
        opened = FileTrust::openFolderAt(records.get(), product);
        if (!opened && errno == ENOENT) return Descriptor();
        if (!opened && (errno == ELOOP || errno == ENOTDIR)) {
            FileTrust::refuseNonFolderAt(records.get(), product, record, folder);
        }
        if (!opened) {
            throw StoreError(Reason::InputOutput, record, systemError("cannot open " + folder));
        }
    }
    struct stat info {};
    if (!FileTrust::examine(opened.get(), info)) {
        throw StoreError(Reason::InputOutput, record, systemError("cannot examine " + folder));
    }
    FileTrust::checkTrusted(record, folder, info, Owners::Root);
    return opened;
}

// Checks the open record file as a reader trusts it.
void checkRecordFile(const std::string& record, int fd) {
    struct stat info {};
    if (!FileTrust::examine(fd, info)) {
        throw StoreError(Reason::InputOutput, record, systemError("cannot examine"));
    }
    if (!S_ISREG(info.st_mode)) {
        throw StoreError(Reason::RefusedForSafety, record, "refused: not a regular file");
    }
    FileTrust::checkTrusted(record, record, info, Owners::Root);
}

std::string readRecord(const std::string& record, int fd) {
    std::string text;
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
    return text;
}

bool writeAll(int fd, const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const ssize_t put = ::write(fd, text.data() + at, text.size() - at);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        at += static_cast<std::size_t>(put);
    }
    return true;
}

// The record's folder for `product`, a name already checked.
std::string recordLocationOf(const std::string& product) { return recordsFolder() + "/" + product; }

}  // namespace

std::string machineInstallationLocation(const std::string& product) {
    CheckProductName(product);
    return recordLocationOf(product);
}

std::optional<std::string> machineInstallationTime(const std::string& product) {
    CheckProductName(product);
    return MachineInstallationTimeOf(product);
}

std::optional<std::string> MachineInstallationTimeOf(const std::string& product) {
    const std::string record = recordLocationOf(product) + "/" + kRecordFile;
    const Descriptor folder = productFolder(product, record, false);
    if (!folder) return std::nullopt;
    const Descriptor file = FileTrust::openFileAt(folder.get(), kRecordFile, O_RDONLY | O_NONBLOCK);
    if (!file) {
        if (errno == ENOENT) return std::nullopt;
        if (errno == ELOOP) {
            throw StoreError(Reason::RefusedForSafety, record, "refused: a symbolic link");
        }
        throw StoreError(Reason::InputOutput, record, systemError("cannot open"));
    }
    checkRecordFile(record, file.get());
    return CheckedMachineRecord(record, readRecord(record, file.get()));
}

std::string recordMachineInstallation(const std::string& product, const std::string& dateTime) {
    const std::string record = machineInstallationLocation(product) + "/" + kRecordFile;
    if (::geteuid() != 0) {
        throw StoreError(Reason::InputOutput, record,
                         "a machine's installation is recorded by root");
    }
    const std::string recorded = dateTime.empty() ? UtcTimestamp() : dateTime;
    const Descriptor folder = productFolder(product, record, true);
    // Written whole beside the record and renamed over it within the folder
    // that was checked: a reader sees the old record or the new one, never a
    // part.
    // Its name is random, not the process's: a writer killed before it
    // removed its file must not block the next writer of the same ID.
    std::string staged;
    Descriptor file;
    for (int attempt = 0; attempt < 16 && !file; ++attempt) {
        staged = std::string(kRecordFile) + ".new-" + FileTrust::randomNamePart();
        file = FileTrust::openFileAt(folder.get(), staged, O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (!file && errno != EEXIST) break;
    }
    if (!file) throw StoreError(Reason::InputOutput, record, systemError("cannot create"));
    bool written = ::fchmod(file.get(), 0644) == 0 && writeAll(file.get(), recorded) &&
                   FileTrust::syncToDisk(file.get());
    int error = errno;
    std::string cause = written ? std::string() : systemError("cannot write");
    if (written && ::renameat(folder.get(), staged.c_str(), folder.get(), kRecordFile) != 0) {
        error = errno;
        cause = systemError("cannot replace");
        written = false;
    }
    if (!written) {
        ::unlinkat(folder.get(), staged.c_str(), 0);
        throw StoreError(error == ENOSPC ? Reason::DiskFull : Reason::InputOutput, record, cause);
    }
    // The rename lasts once the folder is on disk; and the record is
    // reported only when a reader would trust it now. Readers see the new
    // record already, so a folder that cannot be synced is no failure to
    // record: the record stands, not known to last.
    if (!FileTrust::syncToDisk(folder.get())) {
        throw StoreError(Reason::NotLasting, record,
                         systemError("recorded, but the disk did not confirm that it lasts"));
    }
    checkRecordFile(record, file.get());
    productFolder(product, record, false);
    return recorded;
}

}  // namespace Kestrin::App
