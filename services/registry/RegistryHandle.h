#pragma once

// The product's key: parsing the name a host gives, the handles of the key
// and of its applications' subkeys, and the raw reads and writes of values
// that every other part of the store goes through.

#include <windows.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <kestrin/services/OpenOptions.h>

#include "record/RegistryTypes.h"

namespace Kestrin::App::Registry {

// A name as the registry's calls take it.
std::wstring wideOf(const std::string& utf8);
std::string utf8Of(const std::wstring& name);
// The form of a name that the registry compares: it ignores letter case.
std::wstring foldedName(std::wstring name);

struct ParsedKey {
    HKEY root = nullptr;
    // Below the root, one backslash between names.
    std::wstring path;
    // The root's short name and the path: HKCU\Software\Kestrin\Demo.
    std::string canonical;
};

// `key` is HKCU, HKLM, HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE (in any
// letter case), a backslash and a path of non-empty names, all UTF-8;
// anything else throws StoreError (BadName).
ParsedKey parseKey(const std::string& key);

class KeyHandle {
public:
    KeyHandle() = default;
    explicit KeyHandle(HKEY handle) : handle_(handle) {}
    KeyHandle(KeyHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    KeyHandle& operator=(KeyHandle&& other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
    ~KeyHandle() {
        if (handle_) RegCloseKey(handle_);
    }
    HKEY get() const { return handle_; }

private:
    HKEY handle_ = nullptr;
};

// A value's name in both forms: the registry's own and UTF-8.
struct ValueName {
    std::wstring wide;
    std::string utf8;
};

// The opened product key and the subkeys of its applications, opened as they
// are needed and kept. An empty application is the product store. Its calls
// are thread-safe; each failure throws StoreError.
class ProductKeys {
public:
    // Creates the key when it is missing and may be created; otherwise a
    // missing key throws NotFound.
    ProductKeys(const std::string& location, const ParsedKey& parsed, const OpenOptions& options);

    const std::string& location() const { return location_; }
    // The location of an application's store, the key's for an empty one.
    std::string locationOf(const std::string& application) const;
    bool readOnly() const { return readOnly_; }

    // The store's key, created when `create`; nullptr when it does not exist
    // and is not to be created.
    HKEY storeKey(const std::string& application, bool create) const;

    // A value as the registry holds it, read into a buffer of its own size.
    std::optional<RawValue> query(const std::string& application, HKEY key,
                                  const std::wstring& name) const;
    void set(const std::string& application, const std::wstring& name, const RawValue& value) const;
    // True when there was a value.
    bool remove(const std::string& application, const std::wstring& name) const;

    // The names of a store's values, without their data, in the registry's
    // order.
    std::vector<ValueName> valueNames(const std::string& application, HKEY key) const;
    // The names of the applications' subkeys, in byte order.
    std::vector<std::string> applications() const;

private:
    std::string location_;
    bool readOnly_;
    KeyHandle product_;
    mutable std::mutex mutex_;
    // By folded name.
    mutable std::map<std::wstring, KeyHandle> applicationKeys_;
};

}  // namespace Kestrin::App::Registry
