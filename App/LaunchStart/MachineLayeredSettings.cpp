// The layering: a transaction that passes everything on to the user's
// store, with its product store answering "DateTime" from the machine's
// record.
#include <utility>

#include <kestrin/services/MachineLayeredSettings.h>

#include "InstallationRecordStore.h"

namespace Kestrin::App {
namespace {

class LayeredTransaction final : public ISettingsTransaction {
public:
    LayeredTransaction(std::unique_ptr<ISettingsTransaction> user,
                       std::optional<std::string> machineDateTime)
        : user_(std::move(user)), machineDateTime_(std::move(machineDateTime)) {}

    std::shared_ptr<IProductSettingsManager> productStore() override {
        auto store = user_->productStore();
        if (!machineDateTime_) return store;
        return std::make_shared<InstallationRecordStore>(std::move(store), *machineDateTime_);
    }
    std::shared_ptr<IApplicationSettingsManager> applicationStore(
        const std::string& application) override {
        return user_->applicationStore(application);
    }
    void commit() override { user_->commit(); }
    void commitWithoutFlush() override { user_->commitWithoutFlush(); }
    std::optional<std::string> machineInstallationTime() const override { return machineDateTime_; }

private:
    std::unique_ptr<ISettingsTransaction> user_;
    std::optional<std::string> machineDateTime_;
};

}  // namespace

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
