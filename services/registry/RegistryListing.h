#pragma once

// The listing of what a product's stores hold, as the registry holds it.
// It streams: the names of a store's values are read first, without their
// data, and then each value on its own into a buffer of its own size, so
// that its memory is bounded by the largest value, not by the store.

#include <functional>
#include <optional>
#include <string>

#include <kestrin/services/ProductSettings.h>

#include "RegistryOpen.h"
#include "RegistryTransaction.h"
#include "record/RegistryTypes.h"

namespace Kestrin::App::Registry {

// A value as listings show it. Its platform type is the registry's (REG_SZ
// and so on, or the number of a type without a name); its kind is text for
// REG_SZ and REG_BINARY, int32 for REG_DWORD and int64 for REG_QWORD, as the
// stores write them, and the platform type for any other, which is unusual.
// A text is shown up to its first NUL, a REG_DWORD of 4 bytes and a
// REG_QWORD of 8 as integers, anything else as its bytes; a REG_DWORD not of
// 4 bytes or a REG_QWORD not of 8 is of an odd form, "N bytes".
ListedEntry listedEntryOf(const std::optional<std::string>& application, std::string name,
                          RawValue raw);

// Visits the product store's values, then each application's (or only
// `application`'s), ordered by application and name. The writes of
// `transaction`, when there is one, are listed over the registry's values.
void listEntries(const OpenProduct& product, const TransactionState* transaction,
                 const std::optional<std::string>& application,
                 const std::function<void(const ListedEntry&)>& visit);

}  // namespace Kestrin::App::Registry
