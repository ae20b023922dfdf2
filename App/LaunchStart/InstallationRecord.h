#pragma once

// The installation record that a start's decision reads: the product store's
// "DateTime" (the user's or the machine's), or else the identity of a file
// of the installation standing in for it.

#include <memory>
#include <optional>
#include <string>

#include <kestrin/LaunchStart.h>

namespace Kestrin::App {

// The record chosen for one start and the product store that answers it.
struct ChosenInstallationRecord {
    std::shared_ptr<IProductSettingsManager> productStore;
    std::string text;
    InstallationRecordSource source = InstallationRecordSource::None;
};

// Chooses the record that the decision over `product` uses: the machine's,
// which `product` answers with where its transaction layers it in
// (`machineInstallationTime`), else the store's own. With neither and an
// `installationFile`, the product store given back answers "DateTime" with
// the file's identity and passes everything else on.
ChosenInstallationRecord ChooseInstallationRecord(
    std::shared_ptr<IProductSettingsManager> product,
    const std::optional<std::string>& machineInstallationTime, const std::string& installationFile);

// `text`, the machine's record read from `where`, as every platform's reader
// takes it: refused as damaged (StoreError) when it is empty, which no
// installation records and which would hide the user's own record.
std::string CheckedMachineRecord(const std::string& where, std::string text);

// machineInstallationTime of `product`, a name that its caller has checked,
// for the store that reads the machine's record at each start.
std::optional<std::string> MachineInstallationTimeOf(const std::string& product);

// The identity of the file at `path`, as the text that stands in for an
// installation time: it changes when the file is replaced by a fresh copy.
// Throws std::invalid_argument when the file cannot be opened or examined.
// The platform's own file beside this one.
std::string InstallationFileIdentity(const std::string& path);

}  // namespace Kestrin::App
