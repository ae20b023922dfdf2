#pragma once

// What the registry store's tests share: a key of each test's own, read and
// written behind the store's back, the stores of one committed transaction,
// and programs (this one among them) run as other processes.

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kestrin/services/RegistryProductSettings.h>
#include <kestrin/services/StoreError.h>

#include "support/StoreOptions.h"

namespace Kestrin::App::Testing {

inline std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
    return out;
}

inline std::string narrow(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

// A text's bytes as the registry keeps them, UTF-16, with or without the
// terminator that installers write.
inline std::string bytesOf(const std::wstring& text, bool terminated) {
    return std::string(reinterpret_cast<const char*>(text.c_str()),
                       (text.size() + (terminated ? 1 : 0)) * sizeof(wchar_t));
}

inline std::string dwordBytes(std::uint32_t value) {
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

// Runs `write` with the stores of one transaction on the product at `key`
// (created when missing), and commits.
inline void writeStores(const std::string& key,
                        const std::function<void(ISettingsTransaction&)>& write) {
    const auto settings = RegistryProductSettings::open(key);
    const auto transaction = settings->beginTransaction();
    write(*transaction);
    transaction->commit();
}

struct Raw {
    DWORD type = REG_NONE;
    std::string bytes;
};

// A key of its own under HKCU\Software\Kestrin\Tests for each test, read and
// written behind the store's back and deleted with everything below it.
class RegistryKeyTest : public testing::Test {
protected:
    RegistryKeyTest()
        : path_(std::string("Software\\Kestrin\\Tests\\") +
                testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "." +
                testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                std::to_string(GetCurrentProcessId())) {
        RegDeleteTreeW(HKEY_CURRENT_USER, wide(path_).c_str());
    }
    // The keys above go too when this test made them and nothing else is
    // in them.
    ~RegistryKeyTest() override {
        RegDeleteTreeW(HKEY_CURRENT_USER, wide(path_).c_str());
        for (const wchar_t* parent : {L"Software\\Kestrin\\Tests", L"Software\\Kestrin"}) {
            HKEY handle = nullptr;
            if (RegOpenKeyExW(HKEY_CURRENT_USER, parent, 0, KEY_READ, &handle) != ERROR_SUCCESS) {
                return;
            }
            DWORD subkeys = 1;
            DWORD values = 1;
            RegQueryInfoKeyW(handle, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                             nullptr, nullptr, nullptr, nullptr);
            RegCloseKey(handle);
            if (subkeys != 0 || values != 0) return;
            RegDeleteKeyW(HKEY_CURRENT_USER, parent);
        }
    }

    std::string key() const { return "HKCU\\" + path_; }

    bool exists(const std::string& subkey = "") const {
        HKEY handle = nullptr;
        const std::string path = subkey.empty() ? path_ : path_ + "\\" + subkey;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, wide(path).c_str(), 0, KEY_READ, &handle) !=
            ERROR_SUCCESS) {
            return false;
        }
        RegCloseKey(handle);
        return true;
    }

    // The value as the registry holds it; RegGetValueW would add a
    // terminator to a text that has none.
    std::optional<Raw> raw(const std::string& name, const std::string& subkey = "") const {
        const std::string path = subkey.empty() ? path_ : path_ + "\\" + subkey;
        HKEY handle = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, wide(path).c_str(), 0, KEY_READ, &handle) !=
            ERROR_SUCCESS) {
            return std::nullopt;
        }
        const std::wstring wideName = wide(name);
        Raw value;
        DWORD size = 0;
        LONG result =
            RegQueryValueExW(handle, wideName.c_str(), nullptr, &value.type, nullptr, &size);
        if (result == ERROR_SUCCESS) {
            value.bytes.resize(size);
            result = RegQueryValueExW(handle, wideName.c_str(), nullptr, &value.type,
                                      reinterpret_cast<BYTE*>(value.bytes.data()), &size);
            value.bytes.resize(size);
        }
        RegCloseKey(handle);
        if (result != ERROR_SUCCESS) return std::nullopt;
        return value;
    }

    void writeRaw(const std::string& name, DWORD type, const std::string& bytes,
                  const std::string& subkey = "") const {
        HKEY handle = nullptr;
        const std::string path = subkey.empty() ? path_ : path_ + "\\" + subkey;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, wide(path).c_str(), 0, nullptr, 0, KEY_WRITE,
                                  nullptr, &handle, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueExW(handle, wide(name).c_str(), 0, type,
                                 reinterpret_cast<const BYTE*>(bytes.data()),
                                 static_cast<DWORD>(bytes.size())),
                  ERROR_SUCCESS);
        RegCloseKey(handle);
    }

    void removeRaw(const std::string& name, const std::string& subkey = "") const {
        const std::string path = subkey.empty() ? path_ : path_ + "\\" + subkey;
        RegDeleteKeyValueW(HKEY_CURRENT_USER, wide(path).c_str(), wide(name).c_str());
    }

    // Everything under the test's key, one line per subkey and per value
    // with its type and bytes, for comparisons of the whole tree.
    std::vector<std::string> everything() const {
        std::vector<std::string> lines;
        addTree(wide(path_), "", lines);
        return lines;
    }

    std::string path_;

private:
    static void addTree(const std::wstring& path, const std::string& shown,
                        std::vector<std::string>& lines) {
        HKEY handle = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) {
            return;
        }
        lines.push_back("[" + shown + "]");
        DWORD maxSubkey = 0;
        DWORD maxName = 0;
        DWORD maxData = 0;
        RegQueryInfoKeyW(handle, nullptr, nullptr, nullptr, nullptr, &maxSubkey, nullptr, nullptr,
                         &maxName, &maxData, nullptr, nullptr);
        for (DWORD index = 0;; ++index) {
            std::wstring name(maxName + 1, L'\0');
            std::string data(maxData, '\0');
            DWORD nameLength = maxName + 1;
            DWORD dataLength = maxData;
            DWORD type = REG_NONE;
            if (RegEnumValueW(handle, index, name.data(), &nameLength, nullptr, &type,
                              reinterpret_cast<BYTE*>(data.data()), &dataLength) != ERROR_SUCCESS) {
                break;
            }
            name.resize(nameLength);
            data.resize(dataLength);
            lines.push_back(shown + "|" + narrow(name) + "|" + std::to_string(type) + "|" + data);
        }
        for (DWORD index = 0;; ++index) {
            std::wstring name(maxSubkey + 1, L'\0');
            DWORD length = maxSubkey + 1;
            if (RegEnumKeyExW(handle, index, name.data(), &length, nullptr, nullptr, nullptr,
                              nullptr) != ERROR_SUCCESS) {
                break;
            }
            name.resize(length);
            addTree(path + L"\\" + name, shown + "\\" + narrow(name), lines);
        }
        RegCloseKey(handle);
    }
};

struct ProgramRun {
    DWORD exitCode = 0;
    // Its standard output and error, with the line breaks' carriage returns
    // taken out.
    std::string output;
};

// The folder of this program, with a trailing backslash: the build puts
// every program of the tree in one folder.
inline std::wstring programFolder() {
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, length);
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

inline std::wstring thisProgram() {
    wchar_t self[MAX_PATH];
    return std::wstring(self, GetModuleFileNameW(nullptr, self, MAX_PATH));
}

// Runs `program` with `arguments` and waits for it, up to a minute.
inline ProgramRun runProgram(const std::wstring& program, const std::wstring& arguments) {
    ProgramRun run;
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
        ADD_FAILURE() << "cannot make a pipe: " << GetLastError();
        return run;
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    std::wstring line = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &process);
    CloseHandle(writeEnd);
    if (!started) {
        ADD_FAILURE() << "cannot start " << narrow(program) << ": " << GetLastError();
        CloseHandle(readEnd);
        return run;
    }
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        for (DWORD i = 0; i < got; ++i) {
            if (buffer[i] != '\r') run.output += buffer[i];
        }
    }
    CloseHandle(readEnd);
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "the child did not end within a minute";
        TerminateProcess(process.hProcess, 1);
    }
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return run;
}

// The text after `flag` on this program's command line, when it is there:
// a test's child is this program started again with its flag last.
inline std::optional<std::string> childArgument(const wchar_t* flag) {
    const std::wstring line = GetCommandLineW();
    const auto at = line.find(flag);
    if (at == std::wstring::npos) return std::nullopt;
    const std::wstring argument = line.substr(at + std::wcslen(flag));
    return std::string(argument.begin(), argument.end());  // the tests' keys are ASCII
}

}  // namespace Kestrin::App::Testing
