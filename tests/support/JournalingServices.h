#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <kestrin/host/ICustomizationManager.h>
#include <kestrin/host/ISettingsManager.h>
#include <kestrin/host/ISystemClock.h>
#include <kestrin/services/InMemorySettingsStore.h>

#include "support/CallJournal.h"

namespace Kestrin::Testing {

// A store that journals every call as "<name>.<operation>(<key>)" for reads
// and "<name>.<operation>(<key>=<value>)" for writes, then forwards it to an
// in-memory store that outlives it. A read with a non-empty default shows it:
// "<name>.getString(<key>, default=<value>)".
class JournalingStore final : public App::IProductSettingsManager,
                              public App::IApplicationSettingsManager {
public:
    JournalingStore(std::string name, std::shared_ptr<App::InMemorySettingsStore> data,
                    std::shared_ptr<CallJournal> journal)
        : name_(std::move(name)), data_(std::move(data)), journal_(std::move(journal)) {}

    bool contains(const std::string& key) const override;
    bool remove(const std::string& key) override;
    void setInt(const std::string& key, std::int32_t value) override;
    void setString(const std::string& key, const std::string& value) override;
    void setBool(const std::string& key, bool value) override;
    void setInt64(const std::string& key, std::int64_t value) override;
    bool getBool(const std::string& key, bool defaultValue) const override;
    std::int64_t getInt64(const std::string& key, std::int64_t defaultValue) const override;
    std::int32_t getInt(const std::string& key, std::int32_t defaultValue) const override;
    std::string getString(const std::string& key, const std::string& defaultValue) const override;

private:
    void record(const std::string& operation, const std::string& detail) const;

    std::string name_;
    std::shared_ptr<App::InMemorySettingsStore> data_;
    std::shared_ptr<CallJournal> journal_;
};

// A clock standing at a chosen instant that journals "clock.now" and
// "clock.toTimeT".
class JournalingClock final : public Time::ISystemClock {
public:
    JournalingClock(std::int64_t seconds, std::shared_ptr<CallJournal> journal)
        : seconds(seconds), journal_(std::move(journal)) {}

    Time::TimePoint now() const override;
    std::int64_t toTimeT(const Time::TimePoint& instant) const override;
    Time::TimePoint fromTimeT(std::int64_t secondsSinceEpoch) const override;

    // What now() gives; a test may change it between starts.
    std::int64_t seconds;

private:
    std::shared_ptr<CallJournal> journal_;
};

// A customization manager giving a chosen version; journals
// "customization.<operation>".
class JournalingCustomization final : public App::ICustomizationManager {
public:
    JournalingCustomization(Core::Version version, std::shared_ptr<CallJournal> journal)
        : version(version), journal_(std::move(journal)) {}

    std::string getProductName() const override { return text("getProductName"); }
    std::string getProductId() const override { return text("getProductId"); }
    std::string getPublisher() const override { return text("getPublisher"); }
    std::string getMail() const override { return text("getMail"); }
    std::string getPatents() const override { return text("getPatents"); }
    std::string getMainAppIpcId() const override { return text("getMainAppIpcId"); }
    std::string getBundleName() const override { return text("getBundleName"); }
    std::string getVendorProductModel() const override { return text("getVendorProductModel"); }
    std::int32_t getArchitectBits() const override;
    Core::Version getVersion() const override;

    // What getVersion() gives; a test may change it between starts.
    Core::Version version;

private:
    std::string text(const char* operation) const;

    std::shared_ptr<CallJournal> journal_;
};

}  // namespace Kestrin::Testing
