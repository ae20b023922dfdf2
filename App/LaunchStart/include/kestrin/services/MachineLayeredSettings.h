#pragma once

// A user's product settings with "DateTime" answered from the machine's
// installation record, so that a product installed for every user shows each
// user each reinstallation.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <kestrin/services/ProductSettings.h>

namespace Kestrin::App {

// A user's product settings over a machine-wide installation record: a
// product installed for every user (by a package's maintainer script, or a
// per-machine installer) records its installation once, where only the
// administrator may write, and each user's product store answers "DateTime"
// from that record when it holds one, so that every user sees each
// reinstallation; its transaction's machineInstallationTime() gives the
// record it layers in. Everything else, reads and writes, is the user's
// store's.
//
// `machineDateTime` reads the record when a start's transaction begins: the
// installation time, or none when the machine has no record. It throws
// StoreError for a record that is there but cannot be trusted or read.
class MachineLayeredSettings final : public IProductSettings {
public:
    using MachineDateTime = std::function<std::optional<std::string>()>;

    MachineLayeredSettings(std::shared_ptr<IProductSettings> user, MachineDateTime machineDateTime);

    const std::string& location() const override;
    std::vector<std::string> applications() const override;
    // The user's store, as it holds it.
    void forEachEntry(const std::optional<std::string>& application,
                      const std::function<void(const ListedEntry&)>& visit) const override;
    std::unique_ptr<ISettingsTransaction> beginTransaction() override;

private:
    std::shared_ptr<IProductSettings> user_;
    MachineDateTime machineDateTime_;
};

}  // namespace Kestrin::App
