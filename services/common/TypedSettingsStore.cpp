// Each typed operation as one load, save or erase; a read of another kind gives
// the default.
#include <kestrin/services/TypedSettingsStore.h>

namespace Kestrin::App {

// Reduces the typed operations to load, save and erase on one SettingsValue per key. Setters wrap
// their argument in the kind they are named for, and getters share read, which gives the default
// both for an absent key and for a value of another kind.
template <typename T>
T TypedSettingsStore::read(const std::string& key, const T& defaultValue) const {
    const auto value = load(key);
    if (!value) return defaultValue;
    // Matches the exact type and converts nothing: a 7 saved by setInt is not found by getInt64,
    // which returns its default.
    const T* typed = std::get_if<T>(&*value);
    return typed ? *typed : defaultValue;
}

bool TypedSettingsStore::contains(const std::string& key) const { return load(key).has_value(); }
bool TypedSettingsStore::remove(const std::string& key) { return erase(key); }

void TypedSettingsStore::setInt(const std::string& key, std::int32_t value) {
    save(key, SettingsValue(value));
}
void TypedSettingsStore::setString(const std::string& key, const std::string& value) {
    save(key, SettingsValue(value));
}
void TypedSettingsStore::setBool(const std::string& key, bool value) {
    save(key, SettingsValue(value));
}
void TypedSettingsStore::setInt64(const std::string& key, std::int64_t value) {
    save(key, SettingsValue(value));
}

bool TypedSettingsStore::getBool(const std::string& key, bool defaultValue) const {
    // The type of defaultValue selects T, here and in the getters below, so changing that
    // parameter's type changes which stored kind is found.
    return read(key, defaultValue);
}
std::int64_t TypedSettingsStore::getInt64(const std::string& key, std::int64_t defaultValue) const {
    return read(key, defaultValue);
}
std::int32_t TypedSettingsStore::getInt(const std::string& key, std::int32_t defaultValue) const {
    return read(key, defaultValue);
}
std::string TypedSettingsStore::getString(const std::string& key,
                                          const std::string& defaultValue) const {
    return read(key, defaultValue);
}

}  // namespace Kestrin::App
