/*
 * Records each call in the shared journal before carrying it out, so the journal's order is the
 * order in which the doubles were called. Because recording may throw an injected failure, nothing
 * after it runs in that case: a failed write leaves the in-memory data as it was. The store then
 * forwards to that data, while the clock and the customization manager answer from their own
 * public fields or with fixed values.
 */
#include "support/JournalingServices.h"

namespace Kestrin::Testing {

void JournalingStore::record(const std::string& operation, const std::string& detail) const {
    journal_->record(name_ + "." + operation + "(" + detail + ")");
}

bool JournalingStore::contains(const std::string& key) const {
    record("contains", key);
    return data_->contains(key);
}

bool JournalingStore::remove(const std::string& key) {
    record("remove", key);
    return data_->remove(key);
}

void JournalingStore::setInt(const std::string& key, std::int32_t value) {
    // For a store named "product", setting Count to 2 is journaled as "product.setInt(Count=2)".
    // CallJournal::writes() finds writes by the ".set" and ".remove" in such texts, so the
    // operation names must keep those beginnings.
    record("setInt", key + "=" + std::to_string(value));
    data_->setInt(key, value);
}

void JournalingStore::setString(const std::string& key, const std::string& value) {
    record("setString", key + "=" + value);
    data_->setString(key, value);
}

void JournalingStore::setBool(const std::string& key, bool value) {
    record("setBool", key + "=" + (value ? "true" : "false"));
    data_->setBool(key, value);
}

void JournalingStore::setInt64(const std::string& key, std::int64_t value) {
    record("setInt64", key + "=" + std::to_string(value));
    data_->setInt64(key, value);
}

bool JournalingStore::getBool(const std::string& key, bool defaultValue) const {
    // Only a true default is shown; false counts as the empty default and leaves the bare key.
    record("getBool", defaultValue ? key + ", default=true" : key);
    return data_->getBool(key, defaultValue);
}

std::int64_t JournalingStore::getInt64(const std::string& key, std::int64_t defaultValue) const {
    // A zero default is left out: key "a" gives "(a)" with default 0 and "(a, default=-1)" with
    // default -1. Text passed to failOn() must match this form exactly.
    record("getInt64", defaultValue ? key + ", default=" + std::to_string(defaultValue) : key);
    return data_->getInt64(key, defaultValue);
}

std::int32_t JournalingStore::getInt(const std::string& key, std::int32_t defaultValue) const {
    record("getInt", defaultValue ? key + ", default=" + std::to_string(defaultValue) : key);
    return data_->getInt(key, defaultValue);
}

std::string JournalingStore::getString(const std::string& key,
                                       const std::string& defaultValue) const {
    record("getString", defaultValue.empty() ? key : key + ", default=" + defaultValue);
    return data_->getString(key, defaultValue);
}

Time::TimePoint JournalingClock::now() const {
    journal_->record("clock.now");
    return Time::TimePoint{seconds, 0};
}

std::int64_t JournalingClock::toTimeT(const Time::TimePoint& instant) const {
    journal_->record("clock.toTimeT");
    // Drops everything but the seconds, so an instant from now() converts back to the clock's
    // chosen value.
    return instant.seconds;
}

Time::TimePoint JournalingClock::fromTimeT(std::int64_t secondsSinceEpoch) const {
    journal_->record("clock.fromTimeT");
    return Time::TimePoint{secondsSinceEpoch, 0};
}

std::int32_t JournalingCustomization::getArchitectBits() const {
    journal_->record("customization.getArchitectBits");
    return 32;
}

Core::Version JournalingCustomization::getVersion() const {
    journal_->record("customization.getVersion");
    return version;
}

std::string JournalingCustomization::text(const char* operation) const {
    // The string is built explicitly because two character pointers cannot be joined with +.
    journal_->record(std::string("customization.") + operation);
    return std::string();
}

}  // namespace Kestrin::Testing
