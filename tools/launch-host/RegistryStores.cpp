// launch-host's stores on Windows: one registry key per product.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <kestrin/services/RegistrySettingsStore.h>

#include "Stores.h"
#include "Text.h"

namespace Kestrin::Tools {
namespace {

const char* const kDefaultKey = "HKCU\\Software\\Kestrin\\LaunchHost";

using Entry = App::RegistrySettings::StoredEntry;

// A registry text (UTF-16, up to its first NUL) as UTF-8.
std::string utf8Of(const std::string& bytes) {
    std::wstring wide(bytes.size() / 2, L'\0');
    std::memcpy(wide.data(), bytes.data(), wide.size() * 2);
    wide.resize(std::wcslen(wide.c_str()));
    if (wide.empty()) return std::string();
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size,
                          nullptr, nullptr);
    return text;
}

template <typename Integer>
std::string integerOf(const std::string& bytes) {
    Integer value = 0;
    std::memcpy(&value, bytes.data(), sizeof value);
    return std::to_string(value);
}

// The value as the listing shows it, with its texts written by `text`, and
// whether its type is one the stores write as they are read.
std::string valueOf(const Entry& entry, std::string (*text)(const std::string&)) {
    switch (entry.type) {
        case REG_SZ:
        case REG_EXPAND_SZ: return text(utf8Of(entry.bytes));
        case REG_DWORD:
            if (entry.bytes.size() == 4) return integerOf<std::int32_t>(entry.bytes);
            break;
        case REG_QWORD:
            if (entry.bytes.size() == 8) return integerOf<std::int64_t>(entry.bytes);
            break;
        default: break;
    }
    return text(entry.bytes);
}

std::string kindOf(const Entry& entry) {
    const char* name = App::RegistrySettings::typeName(entry.type);
    return name ? name : std::to_string(entry.type);
}

class RegistryStores final : public ProductStores {
public:
    explicit RegistryStores(std::shared_ptr<App::RegistrySettings> settings)
        : settings_(std::move(settings)) {}

    std::shared_ptr<App::IProductSettingsManager> product() override {
        return settings_->productStore();
    }
    std::shared_ptr<App::IApplicationSettingsManager> application(
        const std::string& name) override {
        return settings_->applicationStore(name);
    }

    std::unique_ptr<Transaction> transaction() override {
        return std::make_unique<RegistryTransaction>(*settings_);
    }

    // As on other platforms: texts as quoted text, integers as numbers; every
    // other registry type says its name.
    void list(const std::optional<std::string>& application, bool json,
              std::ostream& out) const override {
        ListingWriter listing(out, json);
        settings_->forEachEntry(application, [&](const Entry& entry) {
            const std::string kind = kindOf(entry);
            std::string text = valueOf(entry, quoted);
            if (entry.type == REG_QWORD) {
                text += " (64-bit)";
            } else if (entry.type != REG_SZ && entry.type != REG_DWORD) {
                text += " (" + kind + ')';
            }
            listing.entry(
                entry.application, entry.name, text,
                "{\"kind\":" + jsonString(kind) + ",\"value\":" + valueOf(entry, jsonString) + '}');
        });
        listing.finish();
    }

private:
    class RegistryTransaction final : public Transaction {
    public:
        explicit RegistryTransaction(App::RegistrySettings& settings) : transaction_(settings) {}
        void commit() override { transaction_.commit(); }

    private:
        App::RegistrySettings::Transaction transaction_;
    };

    std::shared_ptr<App::RegistrySettings> settings_;
};

}  // namespace

std::unique_ptr<ProductStores> openStores(const std::string& store, Access access,
                                          std::chrono::milliseconds busyTimeout) {
    App::RegistrySettings::OpenOptions options;
    options.busyTimeout = busyTimeout;
    if (access == Access::Read) options.access = App::RegistrySettings::Access::ReadOnly;
    return std::make_unique<RegistryStores>(
        App::RegistrySettings::open(store.empty() ? kDefaultKey : store, options));
}

const char* storeKind() { return "KEY"; }

std::string storeHelp() {
    return std::string("registry key of the product's settings (default: ") + kDefaultKey + ")";
}

}  // namespace Kestrin::Tools
