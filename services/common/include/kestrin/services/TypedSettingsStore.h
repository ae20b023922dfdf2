#pragma once

// The typed reads and writes of a settings store, written once over a backend's
// load, save and erase of a SettingsValue.

#include <cstdint>
#include <optional>
#include <string>

#include <kestrin/host/ISettingsManager.h>
#include <kestrin/services/SettingsValue.h>

namespace Kestrin::App {

// The typed operations of a settings store over three of a backend's own:
// load, save and erase one SettingsValue. Each key holds one value of one
// kind; a read of another kind gives the default, as for an absent key. It
// serves as a product store and as an application store alike.
class TypedSettingsStore : public IProductSettingsManager, public IApplicationSettingsManager {
public:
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

protected:
    TypedSettingsStore() = default;

    virtual std::optional<SettingsValue> load(const std::string& key) const = 0;
    virtual void save(const std::string& key, const SettingsValue& value) = 0;
    // True when there was a value.
    virtual bool erase(const std::string& key) = 0;

private:
    template <typename T>
    T read(const std::string& key, const T& defaultValue) const;
};

}  // namespace Kestrin::App
