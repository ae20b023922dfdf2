// A product's settings in one registry key: the public face of the store,
// which hands its opening, listing and transactions to this folder's roles.
#include <windows.h>

#include <utility>

#include <kestrin/services/Names.h>
#include <kestrin/services/RegistryProductSettings.h>
#include <kestrin/services/StoreError.h>

#include "RegistryFailure.h"
#include "RegistryListing.h"
#include "RegistryOpen.h"
#include "RegistryTransaction.h"
#include "record/PrintableName.h"
#include "record/StoreRules.h"

namespace Kestrin::App {

// The registry's numbers of its types, which the portable code names itself.
static_assert(Registry::kRegNone == REG_NONE && Registry::kRegSz == REG_SZ &&
              Registry::kRegExpandSz == REG_EXPAND_SZ && Registry::kRegBinary == REG_BINARY &&
              Registry::kRegDword == REG_DWORD &&
              Registry::kRegDwordBigEndian == REG_DWORD_BIG_ENDIAN &&
              Registry::kRegLink == REG_LINK && Registry::kRegMultiSz == REG_MULTI_SZ &&
              Registry::kRegQword == REG_QWORD);

namespace {

constexpr bool sameText(const char* a, const char* b) {
    return *a == *b && (*a == '\0' || sameText(a + 1, b + 1));
}

}  // namespace

// One name in two places: the contract's, and the one that the record's
// checks, built on every platform, use.
static_assert(sameText(RegistryProductSettings::kPendingStartName, Registry::kPendingStartName));

std::shared_ptr<RegistryProductSettings> RegistryProductSettings::open(const std::string& key,
                                                                       const OpenOptions& options) {
    return std::shared_ptr<RegistryProductSettings>(
        new RegistryProductSettings(Registry::openProduct(key, options)));
}

RegistryProductSettings::RegistryProductSettings(std::shared_ptr<Registry::OpenProduct> product)
    : product_(std::move(product)) {}

RegistryProductSettings::~RegistryProductSettings() = default;

const std::string& RegistryProductSettings::location() const { return product_->keys.location(); }

std::vector<std::string> RegistryProductSettings::applications() const {
    return product_->keys.applications();
}

void RegistryProductSettings::forEachEntry(
    const std::optional<std::string>& application,
    const std::function<void(const ListedEntry&)>& visit) const {
    if (application) {
        const std::string fault = ApplicationNameFault(*application);
        if (!fault.empty()) {
            Registry::fail(StoreError::Reason::BadName,
                           product_->keys.locationOf(Registry::printableName(*application)), "",
                           fault);
        }
    }
    std::shared_ptr<Registry::TransactionState> transaction;
    {
        std::lock_guard<std::mutex> lock(product_->openMutex);
        if (product_->openThread == std::this_thread::get_id()) {
            transaction = product_->openTransaction.lock();
        }
    }
    Registry::listEntries(*product_, transaction.get(), application, visit);
}

std::unique_ptr<ISettingsTransaction> RegistryProductSettings::beginTransaction() {
    return std::make_unique<Registry::RegistryTransaction>(product_);
}

}  // namespace Kestrin::App
