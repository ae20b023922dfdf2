// The layering: a transaction and a product store that pass everything on to
// the user's store except the read of "DateTime".
#include <utility>

#include <kestrin/services/MachineLayeredSettings.h>
#include <kestrin/services/StoreKeys.h>

namespace Kestrin::App {
namespace {

// The user's product store, with "DateTime" read from the machine's record.
class LayeredProductStore final : public IProductSettingsManager {
public:
    LayeredProductStore(std::shared_ptr<IProductSettingsManager> user, std::string machineDateTime)
        : user_(std::move(user)), machineDateTime_(std::move(machineDateTime)) {}

    bool contains(const std::string& key) const override {
        // Asked first, as getString asks it, so that it fails outside its
        // transaction whatever the key.
        const bool stored = user_->contains(key);
        return key == kDateTimeKey || stored;
    }
    bool remove(const std::string& key) override { return user_->remove(key); }
    void setInt(const std::string& key, std::int32_t value) override { user_->setInt(key, value); }
    void setString(const std::string& key, const std::string& value) override {
        user_->setString(key, value);
    }
    void setBool(const std::string& key, bool value) override { user_->setBool(key, value); }
    void setInt64(const std::string& key, std::int64_t value) override {
        user_->setInt64(key, value);
    }
    bool getBool(const std::string& key, bool defaultValue) const override {
        return user_->getBool(key, defaultValue);
    }
    std::int64_t getInt64(const std::string& key, std::int64_t defaultValue) const override {
        return user_->getInt64(key, defaultValue);
    }
    std::int32_t getInt(const std::string& key, std::int32_t defaultValue) const override {
        return user_->getInt(key, defaultValue);
    }
    std::string getString(const std::string& key, const std::string& defaultValue) const override {
        // The store is still asked, so that a store that works only inside
        // its transaction fails here as it would without the record.
        std::string value = user_->getString(key, defaultValue);
        return key == kDateTimeKey ? machineDateTime_ : value;
    }

private:
    std::shared_ptr<IProductSettingsManager> user_;
    std::string machineDateTime_;
};

class LayeredTransaction final : public ISettingsTransaction {
public:
    LayeredTransaction(std::unique_ptr<ISettingsTransaction> user,
                       std::optional<std::string> machineDateTime)
        : user_(std::move(user)), machineDateTime_(std::move(machineDateTime)) {}

    std::shared_ptr<IProductSettingsManager> productStore() override {
        auto store = user_->productStore();
        if (!machineDateTime_) return store;
        return std::make_shared<LayeredProductStore>(std::move(store), *machineDateTime_);
    }
    std::shared_ptr<IApplicationSettingsManager> applicationStore(
        const std::string& application) override {
        return user_->applicationStore(application);
    }
    void commit() override { user_->commit(); }
    void commitWithoutFlush() override { user_->commitWithoutFlush(); }

private:
    std::unique_ptr<ISettingsTransaction> user_;
    std::optional<std::string> machineDateTime_;
};

}  // namespace

bool AnswersFromMachineRecord(const IProductSettingsManager& store) {
    return dynamic_cast<const LayeredProductStore*>(&store) != nullptr;
}

MachineLayeredSettings::MachineLayeredSettings(std::shared_ptr<IProductSettings> user,
                                               MachineDateTime machineDateTime)
    : user_(std::move(user)), machineDateTime_(std::move(machineDateTime)) {}

const std::string& MachineLayeredSettings::location() const { return user_->location(); }

std::vector<std::string> MachineLayeredSettings::applications() const {
    return user_->applications();
}

void MachineLayeredSettings::forEachEntry(
    const std::optional<std::string>& application,
    const std::function<void(const ListedEntry&)>& visit) const {
    user_->forEachEntry(application, visit);
}

std::unique_ptr<ISettingsTransaction> MachineLayeredSettings::beginTransaction() {
    // The record is read inside the turn: an installation that lands
    // between two starts is seen by the later one.
    auto transaction = user_->beginTransaction();
    return std::make_unique<LayeredTransaction>(std::move(transaction), machineDateTime_());
}

}  // namespace Kestrin::App
