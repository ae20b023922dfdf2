#pragma once

// How launch-host reaches a product's settings: through the library's
// openDurableSettings, and the platform's words for --store.

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include <kestrin/services/ProductSettings.h>

namespace Kestrin::Tools {

// A failure that is not the store's own; the message names it.
struct HostError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class Access { Write, Read };

// The product whose settings a command works on when --product is not given.
inline constexpr const char* kDefaultProduct = "LaunchHost";

// `product`'s settings in `store` (empty: the product's default store), for
// a product name that the command line has checked (or the default), as
// the library opens a product's durable settings: a SQLite database in a
// folder on POSIX systems, a registry key on Windows, over the machine's
// installation record. Read access writes nothing and creates nothing.
std::shared_ptr<App::IProductSettings> openProductSettings(const std::string& product,
                                                           const std::string& store, Access access,
                                                           std::chrono::milliseconds busyTimeout);

// What --store names on this platform ("DIR" or "KEY"), and its help text.
const char* storeKind();
std::string storeHelp();

}  // namespace Kestrin::Tools
