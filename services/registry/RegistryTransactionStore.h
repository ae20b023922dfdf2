#pragma once

// The typed stores that a transaction hands out, the product's and each
// application's, over the transaction's reads and writes.

#include <memory>
#include <optional>
#include <string>

#include <kestrin/services/TypedSettingsStore.h>

#include "RegistryTransaction.h"

namespace Kestrin::App::Registry {

// A store of a transaction, the product's or one application's, over the
// values the registry holds (RegistryValueEncoding.h says how). A boolean and an
// integer are not told apart: getBool reads any REG_DWORD (true unless 0)
// and getInt reads a boolean as 0 or 1, so that a value that an installer
// writes as a DWORD serves either. Every other pair of kinds is told apart,
// and a value of a type or size that the stores do not write reads as
// absent, though contains() sees it and remove() removes it.
class TransactionStore final : public TypedSettingsStore {
public:
    // An empty `application` is the product's store.
    TransactionStore(std::shared_ptr<TransactionState> transaction, std::string application);

    bool contains(const std::string& key) const override;
    bool getBool(const std::string& key, bool defaultValue) const override;

protected:
    std::optional<SettingsValue> load(const std::string& key) const override;
    void save(const std::string& key, const SettingsValue& value) override;
    bool erase(const std::string& key) override;

private:
    std::shared_ptr<TransactionState> transaction_;
    std::string application_;
};

}  // namespace Kestrin::App::Registry
