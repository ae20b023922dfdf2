// Which installation record a start's decision reads, and the product store
// that answers "DateTime" from a file's identity where no record exists.
#include "InstallationRecord.h"

#include <utility>

#include <kestrin/services/DateTimeAnsweringStore.h>
#include <kestrin/services/MachineLayeredSettings.h>
#include <kestrin/services/StoreError.h>
#include <kestrin/services/StoreKeys.h>

namespace Kestrin::App {
namespace {

// The product store with "DateTime" answered by the file's identity. It
// never writes "DateTime": the stand-in is read afresh at every start, so
// that a record written later by an installer takes its place.
class FileRecordProductStore final : public DateTimeAnsweringStore {
public:
    using DateTimeAnsweringStore::DateTimeAnsweringStore;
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

std::string CheckedMachineRecord(const std::string& where, std::string text) {
    if (text.empty()) {
        throw StoreError(StoreError::Reason::Damaged, where, "empty: not an installation record");
    }
    return text;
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
