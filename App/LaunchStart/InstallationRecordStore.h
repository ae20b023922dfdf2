#pragma once

// The product store that answers the read of "DateTime" with an installation
// record that is not its own and passes everything else on: the machine's
// record layered over a user's store, and a file's identity standing in for
// a record that no installer wrote, are both this one class. It is the
// start's own and not installed.

#include <memory>
#include <string>

#include <kestrin/host/ISettingsManager.h>

namespace Kestrin::App {

class InstallationRecordStore final : public IProductSettingsManager {
public:
    InstallationRecordStore(std::shared_ptr<IProductSettingsManager> store, std::string dateTime);

    // "DateTime" is always there; every key is asked of the store first, as
    // getString asks it, so that a store that works only inside its
    // transaction fails here as it would without the answer.
    bool contains(const std::string& key) const override;
    std::string getString(const std::string& key, const std::string& defaultValue) const override;

    bool remove(const std::string& key) override;
    void setInt(const std::string& key, std::int32_t value) override;
    void setString(const std::string& key, const std::string& value) override;
    void setBool(const std::string& key, bool value) override;
    void setInt64(const std::string& key, std::int64_t value) override;
    bool getBool(const std::string& key, bool defaultValue) const override;
    std::int64_t getInt64(const std::string& key, std::int64_t defaultValue) const override;
    std::int32_t getInt(const std::string& key, std::int32_t defaultValue) const override;

private:
    std::shared_ptr<IProductSettingsManager> store_;
    std::string dateTime_;
};

}  // namespace Kestrin::App
