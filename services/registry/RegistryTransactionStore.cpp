// The typed stores of a transaction, over the registry's forms of values.
#include "RegistryTransactionStore.h"

#include <cstdint>
#include <utility>
#include <variant>

#include "RegistryValueEncoding.h"

namespace Kestrin::App::Registry {

// Binds every call to one application name and passes it to the shared transaction state, which
// does the reading and writing. Reads fetch the raw value and decode it, and writes encode before
// they hand over, so no value is cached here.
TransactionStore::TransactionStore(std::shared_ptr<TransactionState> transaction,
                                   std::string application)
    : transaction_(std::move(transaction)), application_(std::move(application)) {}

bool TransactionStore::contains(const std::string& key) const {
    return transaction_->read(application_, key).has_value();
}

bool TransactionStore::getBool(const std::string& key, bool defaultValue) const {
    const auto value = load(key);
    // Null for an absent value and for one that decodes to another kind, so a stored text gives
    // defaultValue, while a DWORD of 2 gives true.
    const auto* integer = value ? std::get_if<std::int32_t>(&*value) : nullptr;
    return integer ? *integer != 0 : defaultValue;
}

std::optional<SettingsValue> TransactionStore::load(const std::string& key) const {
    const auto raw = transaction_->read(application_, key);
    if (!raw) return std::nullopt;
    return decodeValue(*raw);
}

void TransactionStore::save(const std::string& key, const SettingsValue& value) {
    transaction_->write(application_, key, encodeValue(value));
}

bool TransactionStore::erase(const std::string& key) {
    return transaction_->erase(application_, key);
}

}  // namespace Kestrin::App::Registry
