// The listing of a product's stores: one value in memory at a time, shown
// as the registry holds it, its type and any form that does not fit it.
#include "RegistryListing.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

#include "RegistryValueEncoding.h"
#include "record/StoreRules.h"
#include "record/Utf16.h"

namespace Kestrin::App::Registry {
namespace {

// One value of a store's listing: in the registry (read when it is
// visited), or a write of the open transaction.
struct ListedName {
    std::string utf8;
    std::wstring wide;
    const PendingWrite* pending = nullptr;
};

void listStore(const ProductKeys& keys, const std::string& application,
               const std::vector<PendingWrite>& pending,
               const std::function<void(const ListedEntry&)>& visit) {
    const HKEY key = keys.storeKey(application, false);
    std::vector<ListedName> names;
    for (auto& name : keys.valueNames(application, key)) {
        if (application.empty() && isPendingStartName(name.utf8)) continue;
        const std::wstring folded = foldedName(name.wide);
        const bool overwritten = std::any_of(
            pending.begin(), pending.end(),
            [&](const PendingWrite& write) { return foldedName(wideOf(write.name)) == folded; });
        if (!overwritten) names.push_back({std::move(name.utf8), std::move(name.wide), nullptr});
    }
    for (const auto& write : pending) {
        if (!write.removal) names.push_back({write.name, wideOf(write.name), &write});
    }
    std::sort(names.begin(), names.end(),
              [](const ListedName& a, const ListedName& b) { return a.utf8 < b.utf8; });

    const std::optional<std::string> store =
        application.empty() ? std::nullopt : std::optional<std::string>(application);
    for (auto& name : names) {
        std::optional<RawValue> raw;
        if (name.pending) {
            raw = name.pending->value;
        } else {
            // Gone since its name was read: another process's start.
            raw = keys.query(application, key, name.wide);
            if (!raw) continue;
        }
        visit(listedEntryOf(store, std::move(name.utf8), std::move(*raw)));
    }
}

}  // namespace

ListedEntry listedEntryOf(const std::optional<std::string>& application, std::string name,
                          RawValue raw) {
    ListedEntry entry;
    entry.application = application;
    entry.key = std::move(name);
    const char* typeName = registryTypeName(raw.type);
    entry.platformType = typeName ? typeName : std::to_string(raw.type);
    // The kinds that the stores write, by the names every store gives them;
    // a REG_DWORD serves a truth as well, and is listed as the integer it is.
    switch (raw.type) {
        case kRegSz:
        case kRegBinary: entry.kind = "text"; break;
        case kRegDword: entry.kind = "int32"; break;
        case kRegQword: entry.kind = "int64"; break;
        default:
            entry.kind = entry.platformType;
            entry.kindKnown = typeName != nullptr;
            entry.unusualKind = true;
            break;
    }
    const std::size_t size = raw.bytes.size();
    if (raw.type == kRegSz || raw.type == kRegExpandSz) {
        entry.value = utf8OfRegistryText(raw.bytes);
    } else if (raw.type == kRegDword && size == 4) {
        entry.value = std::int64_t{std::get<std::int32_t>(*decodeValue(raw))};
    } else if (raw.type == kRegQword && size == 8) {
        entry.value = std::get<std::int64_t>(*decodeValue(raw));
        entry.wide = true;
    } else {
        if (raw.type == kRegDword || raw.type == kRegQword) {
            entry.oddForm = std::to_string(size) + (size == 1 ? " byte" : " bytes");
        }
        entry.value = std::move(raw.bytes);
    }
    return entry;
}

void listEntries(const OpenProduct& product, const TransactionState* transaction,
                 const std::optional<std::string>& application,
                 const std::function<void(const ListedEntry&)>& visit) {
    const ProductKeys& keys = product.keys;
    std::vector<std::string> stores{std::string()};
    if (application) {
        stores.push_back(*application);
    } else {
        for (auto& name : keys.applications()) stores.push_back(std::move(name));
        // Applications that exist only in the transaction's writes.
        if (transaction) {
            for (const auto& write : transaction->allPending()) {
                if (!write.application.empty() && !write.removal) {
                    stores.push_back(write.application);
                }
            }
            std::sort(stores.begin() + 1, stores.end());
            stores.erase(std::unique(stores.begin() + 1, stores.end(),
                                     [](const std::string& a, const std::string& b) {
                                         return foldedName(wideOf(a)) == foldedName(wideOf(b));
                                     }),
                         stores.end());
        }
    }
    for (const auto& store : stores) {
        const auto pending =
            transaction ? transaction->pendingOf(store) : std::vector<PendingWrite>();
        listStore(keys, store, pending, visit);
    }
}

}  // namespace Kestrin::App::Registry
