#pragma once

// A settings store held in memory, for tests, demonstrations and hosts without
// a durable store.

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <kestrin/services/SettingsValue.h>
#include <kestrin/services/TypedSettingsStore.h>

namespace Kestrin::App {

// A settings store held in memory, for tests and for hosts that run without
// a persistent store. It serves as a product store and as an application
// store alike. Values live as long as the object; every operation is
// thread-safe.
class InMemorySettingsStore final : public TypedSettingsStore {
public:
    using Value = SettingsValue;

    InMemorySettingsStore() = default;

    // A copy of everything stored, ordered by key.
    std::map<std::string, Value> entries() const;

private:
    std::optional<SettingsValue> load(const std::string& key) const override;
    void save(const std::string& key, const SettingsValue& value) override;
    bool erase(const std::string& key) override;

    mutable std::mutex mutex_;
    std::map<std::string, Value> values_;
};

}  // namespace Kestrin::App
