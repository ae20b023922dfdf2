// The product's key: the parsing of its name, its handles and those of its
// applications' subkeys, and the raw registry calls on values.
#include "RegistryHandle.h"

#include <algorithm>
#include <cctype>

#include <kestrin/services/StoreError.h>
#include <kestrin/services/Utf8.h>

#include "RegistryFailure.h"
#include "record/Utf16.h"

namespace Kestrin::App::Registry {

// Every key in the registry's 64-bit view, whatever the process's bitness:
// on 64-bit Windows a product's 32-bit and 64-bit applications then share one
// store, and read the per-machine installation record where a 64-bit
// installer, or a 32-bit one that asks for that view, writes it. On 32-bit
// Windows the flag means nothing.
constexpr REGSAM kView = KEY_WOW64_64KEY;

namespace {

// Each application's subkey lies below this one. locationOf spells the same name out in its
// messages, so the two must agree.
const wchar_t* const kApplicationsKey = L"Applications";

}  // namespace

// Copies UTF-16 code units one for one, as wchar_t has 16 bits on Windows; a character beyond
// U+FFFF takes two elements.
std::wstring wideOf(const std::string& utf8) {
    const std::u16string units = utf16Of(utf8);
    return std::wstring(units.begin(), units.end());
}

std::string utf8Of(const std::wstring& name) {
    const std::u16string units(name.begin(), name.end());
    return Registry::utf8Of(units);
}

// For comparing and for map keys only: storeKey looks a handle up by the folded name but creates
// the subkey under the name as given.
std::wstring foldedName(std::wstring name) {
    if (!name.empty()) CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
    return name;
}

// Upper-cases the root alone and keeps the path's letters: hkey_current_user\Software\Demo gives
// the canonical HKCU\Software\Demo and the path Software\Demo. Two spellings of one key can thus
// differ in canonical; productMutexName folds them together.
ParsedKey parseKey(const std::string& key) {
    auto refuse = [&](const std::string& why) -> ParsedKey {
        fail(StoreError::Reason::BadName, key, "", why);
    };
    if (!IsUtf8(key, false)) return refuse("not valid UTF-8");
    const auto slash = key.find('\\');
    // Without a backslash, slash is npos and the whole key is taken as the root, so a bare HKCU
    // passes the root test and is refused below for its missing path.
    std::string root = key.substr(0, slash);
    std::transform(root.begin(), root.end(), root.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    ParsedKey parsed;
    if (root == "HKCU" || root == "HKEY_CURRENT_USER") {
        parsed.root = HKEY_CURRENT_USER;
        parsed.canonical = "HKCU";
    } else if (root == "HKLM" || root == "HKEY_LOCAL_MACHINE") {
        parsed.root = HKEY_LOCAL_MACHINE;
        parsed.canonical = "HKLM";
    } else {
        return refuse("not a key under HKCU or HKLM");
    }
    if (slash == std::string::npos || slash + 1 == key.size()) {
        return refuse("no path below the root");
    }
    std::size_t begin = slash + 1;
    for (;;) {
        const auto end = std::min(key.find('\\', begin), key.size());
        if (end == begin) return refuse("an empty name in the path");
        parsed.canonical += '\\';
        parsed.canonical += key.substr(begin, end - begin);
        if (end == key.size()) break;
        begin = end + 1;
    }
    parsed.path = wideOf(parsed.canonical.substr(parsed.canonical.find('\\') + 1));
    return parsed;
}

ProductKeys::ProductKeys(const std::string& location, const ParsedKey& parsed,
                         const OpenOptions& options)
    : location_(location), readOnly_(options.access == OpenOptions::Access::ReadOnly) {
    HKEY handle = nullptr;
    LONG result;
    // Read-only access wins over a request to create. RegCreateKeyExW also opens a key that exists
    // already, so this branch needs no test for one.
    if (options.missing == OpenOptions::Missing::Create && !readOnly_) {
        result =
            RegCreateKeyExW(parsed.root, parsed.path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            kView | KEY_READ | KEY_WRITE, nullptr, &handle, nullptr);
    } else {
        result = RegOpenKeyExW(parsed.root, parsed.path.c_str(), 0,
                               kView | (readOnly_ ? KEY_READ : KEY_READ | KEY_WRITE), &handle);
        if (result == ERROR_FILE_NOT_FOUND) {
            fail(StoreError::Reason::NotFound, location_, "", systemMessage(result));
        }
    }
    if (result != ERROR_SUCCESS) failWithCode(result, location_, "");
    // Ownership starts only here, after success; the throws above leave no open handle behind.
    product_ = KeyHandle(handle);
}

std::string ProductKeys::locationOf(const std::string& application) const {
    return application.empty() ? location_ : location_ + "\\Applications\\" + application;
}

// The returned handle belongs to this object, or to its map, and must not be closed by the caller.
// Map entries are never erased, so it stays valid as long as the ProductKeys. A missing subkey is
// not remembered: a later call looks again, or creates it.
HKEY ProductKeys::storeKey(const std::string& application, bool create) const {
    if (application.empty()) return product_.get();
    const std::wstring wideApplication = wideOf(application);
    const std::wstring id = foldedName(wideApplication);
    // Held across the registry call as well, so that two threads asking for the same application
    // open one handle and not two.
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = applicationKeys_.find(id);
    if (found != applicationKeys_.end()) return found->second.get();
    // RegCreateKeyExW makes every missing key on the path, so an application's first write creates
    // the Applications key too.
    const std::wstring subkey = std::wstring(kApplicationsKey) + L"\\" + wideApplication;
    HKEY handle = nullptr;
    LONG result;
    if (create) {
        result =
            RegCreateKeyExW(product_.get(), subkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            kView | KEY_READ | KEY_WRITE, nullptr, &handle, nullptr);
    } else {
        result = RegOpenKeyExW(product_.get(), subkey.c_str(), 0,
                               kView | (readOnly_ ? KEY_READ : KEY_READ | KEY_WRITE), &handle);
        if (result == ERROR_FILE_NOT_FOUND) return nullptr;
    }
    if (result != ERROR_SUCCESS) failWithCode(result, locationOf(application), "");
    return applicationKeys_.emplace(id, KeyHandle(handle)).first->second.get();
}

// The first call asks for the size alone, the loop then reads. If the size was 10 and the value
// has grown to 24, the read gives ERROR_MORE_DATA with 24 in got, and the next pass has room for
// it; if it has shrunk to 6, the bytes are cut to 6. A value deleted in between gives nullopt.
std::optional<RawValue> ProductKeys::query(const std::string& application, HKEY key,
                                           const std::wstring& name) const {
    RawValue value;
    DWORD type = REG_NONE;
    DWORD size = 0;
    LONG result = RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
    // The value may grow between the two calls: another writer's, outside a
    // lock of ours.
    while (result == ERROR_SUCCESS || result == ERROR_MORE_DATA) {
        value.bytes.resize(size);
        DWORD got = size;
        result = RegQueryValueExW(key, name.c_str(), nullptr, &type,
                                  reinterpret_cast<BYTE*>(value.bytes.data()), &got);
        if (result == ERROR_SUCCESS) {
            value.type = type;
            value.bytes.resize(got);
            return value;
        }
        size = got;
    }
    if (result == ERROR_FILE_NOT_FOUND) return std::nullopt;
    failWithCode(result, locationOf(application), utf8Of(name));
}

// Replaces type and data together, and creates the application's subkey if this is its first
// value.
void ProductKeys::set(const std::string& application, const std::wstring& name,
                      const RawValue& value) const {
    const LONG result = RegSetValueExW(storeKey(application, true), name.c_str(), 0, value.type,
                                       reinterpret_cast<const BYTE*>(value.bytes.data()),
                                       static_cast<DWORD>(value.bytes.size()));
    if (result != ERROR_SUCCESS) failWithCode(result, locationOf(application), utf8Of(name));
}

bool ProductKeys::remove(const std::string& application, const std::wstring& name) const {
    // Asks without creating, so that a removal never leaves an empty subkey behind; a missing
    // subkey counts as a missing value.
    const HKEY key = storeKey(application, false);
    if (!key) return false;
    const LONG result = RegDeleteValueW(key, name.c_str());
    if (result == ERROR_FILE_NOT_FOUND) return false;
    if (result != ERROR_SUCCESS) failWithCode(result, locationOf(application), utf8Of(name));
    return true;
}

std::vector<ValueName> ProductKeys::valueNames(const std::string& application, HKEY key) const {
    std::vector<ValueName> names;
    // A store whose subkey does not exist has no names; callers may pass storeKey's nullptr
    // straight on.
    if (!key) return names;
    DWORD maxName = 0;
    LONG result = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, &maxName, nullptr, nullptr, nullptr);
    if (result != ERROR_SUCCESS) failWithCode(result, locationOf(application), "");
    // The reported maximum leaves out the terminating NUL, which RegEnumValueW needs room for: a
    // longest name of 5 takes 6.
    std::wstring buffer(maxName + 1, L'\0');
    for (DWORD index = 0;;) {
        // Set anew on each pass, as the call takes the buffer's room in it and gives back the
        // name's length without the NUL.
        DWORD length = static_cast<DWORD>(buffer.size());
        result =
            RegEnumValueW(key, index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS) break;
        if (result == ERROR_MORE_DATA) {  // a longer name written meanwhile
            buffer.resize(buffer.size() * 2);
            // The index stays, so the same name is tried again in the larger buffer.
            continue;
        }
        if (result != ERROR_SUCCESS) failWithCode(result, locationOf(application), "");
        std::wstring name(buffer.data(), length);
        names.push_back({name, utf8Of(name)});
        ++index;
    }
    return names;
}

std::vector<std::string> ProductKeys::applications() const {
    std::vector<std::string> names;
    HKEY handle = nullptr;
    const LONG opened =
        RegOpenKeyExW(product_.get(), kApplicationsKey, 0, kView | KEY_READ, &handle);
    // No application has written yet: an empty list, not a failure.
    if (opened == ERROR_FILE_NOT_FOUND) return names;
    if (opened != ERROR_SUCCESS) failWithCode(opened, location_, "");
    const KeyHandle applications(handle);
    for (DWORD index = 0;; ++index) {
        // A key's name has at most 255 characters, so with the NUL this always suffices and no
        // retry is needed.
        wchar_t name[256];
        DWORD length = 256;
        const LONG result =
            RegEnumKeyExW(handle, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS) break;
        if (result != ERROR_SUCCESS) failWithCode(result, location_, "");
        names.push_back(utf8Of(std::wstring(name, length)));
    }
    // std::string compares bytes, so Zeta comes before alpha.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace Kestrin::App::Registry
