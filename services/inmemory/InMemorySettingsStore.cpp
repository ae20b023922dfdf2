#include <kestrin/services/InMemorySettingsStore.h>

namespace Kestrin::App {

template <typename T>
T InMemorySettingsStore::read(const std::string& key, const T& defaultValue) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = values_.find(key);
    if (found == values_.end()) return defaultValue;
    const T* value = std::get_if<T>(&found->second);
    return value ? *value : defaultValue;
}

void InMemorySettingsStore::write(const std::string& key, Value value) {
    std::lock_guard<std::mutex> lock(mutex_);
    values_.insert_or_assign(key, std::move(value));
}

bool InMemorySettingsStore::contains(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_.count(key) != 0;
}

bool InMemorySettingsStore::remove(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_.erase(key) != 0;
}

void InMemorySettingsStore::setInt(const std::string& key, std::int32_t value) {
    write(key, value);
}
void InMemorySettingsStore::setString(const std::string& key, const std::string& value) {
    write(key, value);
}
void InMemorySettingsStore::setBool(const std::string& key, bool value) { write(key, value); }
void InMemorySettingsStore::setInt64(const std::string& key, std::int64_t value) {
    write(key, value);
}

bool InMemorySettingsStore::getBool(const std::string& key, bool defaultValue) const {
    return read(key, defaultValue);
}
std::int64_t InMemorySettingsStore::getInt64(const std::string& key,
                                             std::int64_t defaultValue) const {
    return read(key, defaultValue);
}
std::int32_t InMemorySettingsStore::getInt(const std::string& key,
                                           std::int32_t defaultValue) const {
    return read(key, defaultValue);
}
std::string InMemorySettingsStore::getString(const std::string& key,
                                             const std::string& defaultValue) const {
    return read(key, defaultValue);
}

std::map<std::string, InMemorySettingsStore::Value> InMemorySettingsStore::entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_;
}

}  // namespace Kestrin::App
