// The machine-wide installation record on Windows: "DateTime" under
// HKLM\Software\Kestrin\PRODUCT, which a per-machine installer writes as
// administrator and every user may only read.
#include <kestrin/LaunchStart.h>
#include <kestrin/services/RegistryProductSettings.h>
#include <kestrin/services/StoreKeys.h>

#include "InstallationRecord.h"
#include "ProductName.h"
#include "UtcTimestamp.h"

namespace Kestrin::App {

namespace {

// The record's key for `product`, a name already checked.
std::string recordLocationOf(const std::string& product) {
    return "HKLM\\Software\\Kestrin\\" + product;
}

}  // namespace

std::string machineInstallationLocation(const std::string& product) {
    CheckProductName(product);
    return recordLocationOf(product);
}

std::optional<std::string> machineInstallationTime(const std::string& product) {
    CheckProductName(product);
    return MachineInstallationTimeOf(product);
}

// Expects a name that CheckProductName has passed, as machineInstallationTime ensures: the name
// goes into the key path as it is, so a backslash in it would reach a deeper key.
std::optional<std::string> MachineInstallationTimeOf(const std::string& product) {
    const std::string location = recordLocationOf(product);
    OpenOptions options;
    options.access = OpenOptions::Access::ReadOnly;
    std::shared_ptr<RegistryProductSettings> machine;
    try {
        machine = RegistryProductSettings::open(location, options);
    } catch (const StoreError& error) {
        // No key means no machine-wide installation, an ordinary answer. Any other StoreError
        // passes on, so that a record that could not be read is not taken for a missing one.
        if (error.reason() == StoreError::Reason::NotFound) return std::nullopt;
        throw;
    }
    const auto transaction = machine->beginTransaction();
    const auto store = transaction->productStore();
    // The key can exist without the value. Asking first keeps that case apart from a stored empty
    // text, which getString's empty default would hide. The transaction only reads, so it is never
    // committed.
    if (!store->contains(kDateTimeKey)) return std::nullopt;
    return CheckedMachineRecord(location + "\\" + kDateTimeKey,
                                store->getString(kDateTimeKey, std::string()));
}

std::string recordMachineInstallation(const std::string& product, const std::string& dateTime) {
    // Settled once, before the store is opened, so that the text stored and the text returned are
    // the same even when the clock supplies it.
    const std::string recorded = dateTime.empty() ? UtcTimestamp() : dateTime;
    // machineInstallationLocation checks the name first, so a bad one throws std::invalid_argument
    // before the registry is opened.
    const auto machine = RegistryProductSettings::open(machineInstallationLocation(product));
    const auto transaction = machine->beginTransaction();
    transaction->productStore()->setString(kDateTimeKey, recorded);
    transaction->commit();
    return recorded;
}

}  // namespace Kestrin::App
