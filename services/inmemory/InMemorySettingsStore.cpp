// The in-memory store's load, save and erase, under one mutex.
#include <kestrin/services/InMemorySettingsStore.h>

namespace Kestrin::App {

std::optional<SettingsValue> InMemorySettingsStore::load(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The lookup and the copy into the result both happen under the lock, so a save or erase on
    // another thread cannot disturb the entry meanwhile.
    const auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

void InMemorySettingsStore::save(const std::string& key, const SettingsValue& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces the value of a key already present, where insert would keep the old one.
    values_.insert_or_assign(key, value);
}

bool InMemorySettingsStore::erase(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The count is 0 or 1.
    return values_.erase(key) != 0;
}

std::map<std::string, InMemorySettingsStore::Value> InMemorySettingsStore::entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_;
}

}  // namespace Kestrin::App
