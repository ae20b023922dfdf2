#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

#include <kestrin/host/ISettingsManager.h>

namespace Kestrin::Tools {

// A failure that is not the store's own; the message names it.
struct HostError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One product's durable stores as launch-host uses them: a SQLite database
// in a folder on POSIX systems, a registry key on Windows.
class ProductStores {
public:
    virtual ~ProductStores() = default;

    virtual std::shared_ptr<App::IProductSettingsManager> product() = 0;
    virtual std::shared_ptr<App::IApplicationSettingsManager> application(
        const std::string& name) = 0;

    // A command's one transaction: it waits for the product's turn, records
    // everything on commit() and nothing when destroyed uncommitted.
    class Transaction {
    public:
        virtual ~Transaction() = default;
        virtual void commit() = 0;
    };
    virtual std::unique_ptr<Transaction> transaction() = 0;

    // What the stores hold, as stored: the product's, then each
    // application's (or only `application`'s); with `json` as one object.
    virtual void list(const std::optional<std::string>& application, bool json,
                      std::ostream& out) const = 0;
};

enum class Access { Write, Read };

// How long a command waits, unless told otherwise, for stores that another
// process holds.
constexpr std::chrono::milliseconds kDefaultBusyTimeout{30000};

// The stores named by --store (empty: the default). Read access writes
// nothing and creates nothing.
std::unique_ptr<ProductStores> openStores(const std::string& store, Access access,
                                          std::chrono::milliseconds busyTimeout);

// What --store names here ("DIR" or "KEY"), and its help text.
const char* storeKind();
std::string storeHelp();

}  // namespace Kestrin::Tools
