// A file's identity on Windows: volume serial number, file index and
// creation time of the file opened once, through its handle.
#include <windows.h>

#include <stdexcept>

#include "InstallationRecord.h"

namespace Kestrin::App {
namespace {

std::wstring widened(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                         static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0) throw std::invalid_argument("installation file: not UTF-8");
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        wide.data(), size);
    return wide;
}

std::string joined(DWORD high, DWORD low) {
    return std::to_string((static_cast<unsigned long long>(high) << 32) | low);
}

}  // namespace

std::string InstallationFileIdentity(const std::string& path) {
    // Only attributes are read, shared with every other access, so that a
    // running installation or its updater is never kept from its files;
    // backup semantics open a folder too, so that it is refused below by
    // what it is rather than by a failure to open it.
    const HANDLE file = CreateFileW(widened(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throw std::invalid_argument("installation file " + path + ": cannot be opened (error " +
                                    std::to_string(GetLastError()) + ")");
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL examined = GetFileInformationByHandle(file, &info);
    const DWORD cause = GetLastError();
    CloseHandle(file);
    if (!examined) {
        throw std::invalid_argument("installation file " + path + ": cannot be examined (error " +
                                    std::to_string(cause) + ")");
    }
    // A folder's identity would not change when its files are replaced.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        throw std::invalid_argument("installation file " + path + ": not a regular file");
    }
    return "file:" + std::to_string(static_cast<unsigned long long>(info.dwVolumeSerialNumber)) +
           ":" + joined(info.nFileIndexHigh, info.nFileIndexLow) + ":" +
           joined(info.ftCreationTime.dwHighDateTime, info.ftCreationTime.dwLowDateTime);
}

}  // namespace Kestrin::App
