// Which installation record a start's decision reads, and the product store
// that answers "DateTime" from a file's identity where no record exists.
#include "InstallationRecord.h"

#include <utility>

#include <kestrin/services/StoreError.h>
#include <kestrin/services/StoreKeys.h>

#include "InstallationRecordStore.h"

namespace Kestrin::App {

const char* InstallationRecordSourceText(InstallationRecordSource source) {
    switch (source) {
        case InstallationRecordSource::User: return "user";
        case InstallationRecordSource::Machine: return "machine";
        case InstallationRecordSource::File: return "file";
        case InstallationRecordSource::None: break;
    }
    return "none";
}

std::string CheckedMachineRecord(const std::string& where, std::string text) {
    if (text.empty()) {
        throw StoreError(StoreError::Reason::Damaged, where, "empty: not an installation record");
    }
    return text;
}

ChosenInstallationRecord ChooseInstallationRecord(
    std::shared_ptr<IProductSettingsManager> product,
    const std::optional<std::string>& machineInstallationTime,
    const std::string& installationFile) {
    ChosenInstallationRecord chosen;
    // The layered product store answers "DateTime" with the machine's
    // record itself, so the start need not ask it.
    if (machineInstallationTime) {
        chosen.text = *machineInstallationTime;
        chosen.source = InstallationRecordSource::Machine;
        chosen.productStore = std::move(product);
        return chosen;
    }
    chosen.text = product->getString(kDateTimeKey, std::string());
    if (!chosen.text.empty()) {
        chosen.source = InstallationRecordSource::User;
        chosen.productStore = std::move(product);
        return chosen;
    }
    if (installationFile.empty()) {
        chosen.productStore = std::move(product);
        return chosen;
    }
    // The file's identity is never written as "DateTime": it is read afresh
    // at every start, so that a record written later by an installer takes
    // its place.
    chosen.text = InstallationFileIdentity(installationFile);
    chosen.source = InstallationRecordSource::File;
    chosen.productStore =
        std::make_shared<InstallationRecordStore>(std::move(product), chosen.text);
    return chosen;
}

}  // namespace Kestrin::App
