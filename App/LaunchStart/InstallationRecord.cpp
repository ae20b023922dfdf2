// Which installation record a start's decision reads, and the product store
// that answers "DateTime" from a file's identity where no record exists.
#include "InstallationRecord.h"

#include <utility>

#include <kestrin/services/MachineLayeredSettings.h>
#include <kestrin/services/StoreKeys.h>

namespace Kestrin::App {
namespace {

// The product store with "DateTime" answered by the file's identity. It
// never writes "DateTime": the stand-in is read afresh at every start, so
// that a record written later by an installer takes its place.
class FileRecordProductStore final : public IProductSettingsManager {
public:
    FileRecordProductStore(std::shared_ptr<IProductSettingsManager> store, std::string identity)
        : store_(std::move(store)), identity_(std::move(identity)) {}

    bool contains(const std::string& key) const override {
        const bool stored = store_->contains(key);
        return key == kDateTimeKey || stored;
    }
    bool remove(const std::string& key) override { return store_->remove(key); }
    void setInt(const std::string& key, std::int32_t value) override { store_->setInt(key, value); }
    void setString(const std::string& key, const std::string& value) override {
        store_->setString(key, value);
    }
    void setBool(const std::string& key, bool value) override { store_->setBool(key, value); }
    void setInt64(const std::string& key, std::int64_t value) override {
        store_->setInt64(key, value);
    }
    bool getBool(const std::string& key, bool defaultValue) const override {
        return store_->getBool(key, defaultValue);
    }
    std::int64_t getInt64(const std::string& key, std::int64_t defaultValue) const override {
        return store_->getInt64(key, defaultValue);
    }
    std::int32_t getInt(const std::string& key, std::int32_t defaultValue) const override {
        return store_->getInt(key, defaultValue);
    }
    std::string getString(const std::string& key, const std::string& defaultValue) const override {
        // Asked still, so that the store fails outside its transaction.
        std::string value = store_->getString(key, defaultValue);
        return key == kDateTimeKey ? identity_ : value;
    }

private:
    std::shared_ptr<IProductSettingsManager> store_;
    std::string identity_;
};

}  // namespace

const char* InstallationRecordSourceText(InstallationRecordSource source) {
    switch (source) {
        case InstallationRecordSource::User: return "user";
        case InstallationRecordSource::Machine: return "machine";
        case InstallationRecordSource::File: return "file";
        case InstallationRecordSource::None: break;
    }
    return "none";
}

ChosenInstallationRecord ChooseInstallationRecord(std::shared_ptr<IProductSettingsManager> product,
                                                  const std::string& installationFile) {
    ChosenInstallationRecord chosen;
    chosen.text = product->getString(kDateTimeKey, std::string());
    if (!chosen.text.empty()) {
        chosen.source = AnswersFromMachineRecord(*product) ? InstallationRecordSource::Machine
                                                           : InstallationRecordSource::User;
        chosen.productStore = std::move(product);
        return chosen;
    }
    if (installationFile.empty()) {
        chosen.productStore = std::move(product);
        return chosen;
    }
    chosen.text = InstallationFileIdentity(installationFile);
    chosen.source = InstallationRecordSource::File;
    chosen.productStore = std::make_shared<FileRecordProductStore>(std::move(product), chosen.text);
    return chosen;
}

}  // namespace Kestrin::App
