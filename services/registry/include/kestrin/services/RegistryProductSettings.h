#pragma once

// The registry store's public face: a product's settings in one registry
// key, for Windows hosts.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <kestrin/services/OpenOptions.h>
#include <kestrin/services/ProductSettings.h>

namespace Kestrin::App {

namespace Registry {
struct OpenProduct;
}

// The settings of one product in one registry key, such as
// HKCU\Software\Kestrin\Demo: the product store holds the key's own values,
// and each application's store the values of its subkey
// Applications\<application>.
//
// Names of keys, of applications and of values are UTF-8; one that is not
// valid UTF-8, or holds a NUL byte, is refused with StoreError (BadName).
// They are case-insensitive, as the registry's own names are. The product
// key's value kPendingStartName holds the record of a start being committed,
// and no store may use that name.
//
// Integers are REG_DWORD, 64-bit integers REG_QWORD and booleans a REG_DWORD
// of 0 or 1; a boolean and an integer are not told apart (getBool reads any
// REG_DWORD, getInt reads a boolean as 0 or 1), so that a value that an
// installer writes as a DWORD serves either. Texts come back byte for byte:
// valid UTF-8 without NUL bytes is stored as REG_SZ, so that installers and
// the registry's own tools read and write it, anything else as REG_BINARY.
// getString reads REG_SZ and REG_EXPAND_SZ (not expanded) up to their first
// NUL, and REG_BINARY as its bytes. A value of another type, or of a size its
// type does not have, reads as absent, though contains() sees it.
//
// A transaction takes the product's lock, shared by every process and every
// thread through a named mutex that follows the key, and ends on the thread
// that began it. Its writes are collected until commit(), which writes them
// all as one record, applies them and deletes the record, so that a process
// killed at any moment leaves the whole start or none of it.
//
// Every failure throws StoreError: its location is the key as open() was
// given it (with \Applications\NAME for an application's store), and a
// value's name opens its cause. Keys are always in the registry's 64-bit
// view (KEY_WOW64_64KEY), whatever the process's bitness, so that on 64-bit
// Windows a product's 32-bit and 64-bit applications share one store; a
// 32-bit installer writes there with SetRegView 64.
class RegistryProductSettings final : public IProductSettings {
public:
    static constexpr const char* kPendingStartName = "KestrinPendingStart";

    // Opens the product's key, `key` being a root (HKCU, HKLM,
    // HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE, in any letter case), a
    // backslash and a path of non-empty names. A missing key is created,
    // unless opened with Missing::Fail or ReadOnly, which throw NotFound. A
    // read-write open finishes, under the product's lock, the start that a process killed
    // during its commit left behind; a record that is not whole, or holds any
    // entry that the stores would not write, is refused before any of it is
    // applied (Damaged) and left as it was.
    static std::shared_ptr<RegistryProductSettings> open(const std::string& key,
                                                         const OpenOptions& options = {});

    ~RegistryProductSettings() override;

    const std::string& location() const override;
    // The names of the applications' subkeys, in byte order.
    std::vector<std::string> applications() const override;
    // The platform type is the registry's ("REG_SZ", "REG_DWORD" and so on,
    // or the number of a type without a name). The kind of what the stores
    // write is named as every store names it: REG_SZ and REG_BINARY are
    // "text", REG_DWORD "int32", REG_QWORD "int64"; any other type is an
    // unusual kind, named by its platform type. Writes pending in this
    // thread's transaction are listed; the record of an unfinished start is
    // not.
    void forEachEntry(const std::optional<std::string>& application,
                      const std::function<void(const ListedEntry&)>& visit) const override;
    // Read-only, a transaction writes nothing, and every write throws. A
    // second one on this thread, through these settings or through other
    // settings of the product as a start nested in a start opens them,
    // throws NestedStart at once.
    std::unique_ptr<ISettingsTransaction> beginTransaction() override;

private:
    explicit RegistryProductSettings(std::shared_ptr<Registry::OpenProduct> product);

    std::shared_ptr<Registry::OpenProduct> product_;
};

}  // namespace Kestrin::App
