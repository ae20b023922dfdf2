#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include <kestrin/host/ISettingsManager.h>
#include <kestrin/services/SettingsValue.h>

namespace Kestrin::App {

// A settings store held in memory, for tests and for hosts that run without
// a persistent store. It serves as a product store and as an application
// store alike. Values live as long as the object; every operation is
// thread-safe.
class InMemorySettingsStore final : public IProductSettingsManager,
                                    public IApplicationSettingsManager {
public:
    using Value = SettingsValue;

    InMemorySettingsStore() = default;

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

    // A copy of everything stored, ordered by key.
    std::map<std::string, Value> entries() const;

private:
    template <typename T>
    T read(const std::string& key, const T& defaultValue) const;
    void write(const std::string& key, Value value);

    mutable std::mutex mutex_;
    std::map<std::string, Value> values_;
};

}  // namespace Kestrin::App
