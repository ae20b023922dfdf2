// The product store that answers "DateTime" with a record not its own and
// passes the rest on.
#include "InstallationRecordStore.h"

#include <utility>

#include <kestrin/services/StoreKeys.h>

namespace Kestrin::App {

// Forwards each call to the wrapped store and overrides just two answers, contains and getString
// for kDateTimeKey, from a text fixed at construction that no write changes.
InstallationRecordStore::InstallationRecordStore(std::shared_ptr<IProductSettingsManager> store,
                                                 std::string dateTime)
    : store_(std::move(store)), dateTime_(std::move(dateTime)) {}

bool InstallationRecordStore::contains(const std::string& key) const {
    // Asked in its own statement because || would skip the store for kDateTimeKey, and with it any
    // exception the store throws.
    const bool stored = store_->contains(key);
    return key == kDateTimeKey || stored;
}

std::string InstallationRecordStore::getString(const std::string& key,
                                               const std::string& defaultValue) const {
    std::string value = store_->getString(key, defaultValue);
    // For kDateTimeKey both the stored value and defaultValue are dropped, even when the store
    // holds a record of its own.
    return key == kDateTimeKey ? dateTime_ : value;
}

// Removing kDateTimeKey reaches the wrapped store and returns its result, yet contains still
// answers true afterwards.
bool InstallationRecordStore::remove(const std::string& key) { return store_->remove(key); }
void InstallationRecordStore::setInt(const std::string& key, std::int32_t value) {
    store_->setInt(key, value);
}
void InstallationRecordStore::setString(const std::string& key, const std::string& value) {
    // A kDateTimeKey written here lands in the wrapped store, but getString on this object keeps
    // answering dateTime_.
    store_->setString(key, value);
}
void InstallationRecordStore::setBool(const std::string& key, bool value) {
    store_->setBool(key, value);
}
void InstallationRecordStore::setInt64(const std::string& key, std::int64_t value) {
    store_->setInt64(key, value);
}
bool InstallationRecordStore::getBool(const std::string& key, bool defaultValue) const {
    // The typed getters have no kDateTimeKey case, so they show what the wrapped store holds.
    return store_->getBool(key, defaultValue);
}
std::int64_t InstallationRecordStore::getInt64(const std::string& key,
                                               std::int64_t defaultValue) const {
    return store_->getInt64(key, defaultValue);
}
std::int32_t InstallationRecordStore::getInt(const std::string& key,
                                             std::int32_t defaultValue) const {
    return store_->getInt(key, defaultValue);
}

}  // namespace Kestrin::App
