// The opening of a product's key: the key parsed and opened, and a start that
// a killed process left recorded finished before any start reads the key.
#include "RegistryOpen.h"

#include "RegistryHeldProductLock.h"
#include "RegistryTransaction.h"
#include "record/StoreRules.h"

namespace Kestrin::App::Registry {

std::shared_ptr<OpenProduct> openProduct(const std::string& key, const OpenOptions& options) {
    const ParsedKey parsed = parseKey(key);
    auto product = std::make_shared<OpenProduct>(key, parsed, options);
    // Most opens find no record and need no lock; one that finds a record
    // waits for the lock, in which a living owner will have deleted it.
    if (!product->keys.readOnly() &&
        product->keys.query("", product->keys.storeKey("", false), wideOf(kPendingStartName))) {
        const HeldProductLock held(product->productLock);
        finishUnfinishedStart(product->keys);
    }
    return product;
}

}  // namespace Kestrin::App::Registry
