// The product store that answers "DateTime" itself and passes the rest on.
#include <utility>

#include <kestrin/services/DateTimeAnsweringStore.h>
#include <kestrin/services/StoreKeys.h>

namespace Kestrin::App {

// Wraps a product store, which must not be null, and replaces the result of contains and getString
// for one key; all other calls are forwarded. Writes to that key reach the wrapped store but leave
// dateTime_ alone, so getString keeps giving the text set at construction, even after setString or
// remove.
DateTimeAnsweringStore::DateTimeAnsweringStore(std::shared_ptr<IProductSettingsManager> store,
                                               std::string dateTime)
    : store_(std::move(store)), dateTime_(std::move(dateTime)) {}

bool DateTimeAnsweringStore::contains(const std::string& key) const {
    // A separate statement because || would skip the call for kDateTimeKey, and with it an
    // exception from the store.
    const bool stored = store_->contains(key);
    return key == kDateTimeKey || stored;
}

std::string DateTimeAnsweringStore::getString(const std::string& key,
                                              const std::string& defaultValue) const {
    // For kDateTimeKey the value read is discarded; the call is made so that a failing store still
    // throws.
    std::string value = store_->getString(key, defaultValue);
    return key == kDateTimeKey ? dateTime_ : value;
}

// The result is the wrapped store's, so it can be false for kDateTimeKey although contains gives
// true.
bool DateTimeAnsweringStore::remove(const std::string& key) { return store_->remove(key); }
void DateTimeAnsweringStore::setInt(const std::string& key, std::int32_t value) {
    store_->setInt(key, value);
}
void DateTimeAnsweringStore::setString(const std::string& key, const std::string& value) {
    store_->setString(key, value);
}
void DateTimeAnsweringStore::setBool(const std::string& key, bool value) {
    store_->setBool(key, value);
}
void DateTimeAnsweringStore::setInt64(const std::string& key, std::int64_t value) {
    store_->setInt64(key, value);
}
bool DateTimeAnsweringStore::getBool(const std::string& key, bool defaultValue) const {
    return store_->getBool(key, defaultValue);
}
std::int64_t DateTimeAnsweringStore::getInt64(const std::string& key,
                                              std::int64_t defaultValue) const {
    return store_->getInt64(key, defaultValue);
}
std::int32_t DateTimeAnsweringStore::getInt(const std::string& key,
                                            std::int32_t defaultValue) const {
    return store_->getInt(key, defaultValue);
}

}  // namespace Kestrin::App
