// launch-host's stores on POSIX systems: one SQLite database in a folder.
#include <cstdlib>
#include <memory>
#include <string>

#include <kestrin/services/SqliteSettingsStore.h>

#include "Listing.h"
#include "Stores.h"

namespace Kestrin::Tools {
namespace {

const char* const kProductFolder = "kestrin";
const char* const kDatabaseFile = "settings.db";

std::string defaultStoreFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') return std::string(state) + "/" + kProductFolder;
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
        throw HostError(
            "no --store given, and neither XDG_STATE_HOME nor HOME is set to an absolute path");
    }
    return std::string(home) + "/.local/state/" + kProductFolder;
}

class SqliteStores final : public ProductStores {
public:
    explicit SqliteStores(std::shared_ptr<App::SettingsDatabase> database)
        : database_(std::move(database)) {}

    std::shared_ptr<App::IProductSettingsManager> product() override {
        return database_->productStore();
    }
    std::shared_ptr<App::IApplicationSettingsManager> application(
        const std::string& name) override {
        return database_->applicationStore(name);
    }

    std::unique_ptr<Transaction> transaction() override {
        return std::make_unique<SqliteTransaction>(*database_);
    }

    void list(const std::optional<std::string>& application, bool json,
              std::ostream& out) const override {
        printListing(*database_, application, json, out);
    }

private:
    class SqliteTransaction final : public Transaction {
    public:
        explicit SqliteTransaction(App::SettingsDatabase& database) : transaction_(database) {}
        void commit() override { transaction_.commit(); }

    private:
        App::SettingsDatabase::Transaction transaction_;
    };

    std::shared_ptr<App::SettingsDatabase> database_;
};

}  // namespace

std::unique_ptr<ProductStores> openStores(const std::string& store, Access access,
                                          std::chrono::milliseconds busyTimeout) {
    App::SettingsDatabase::OpenOptions options;
    options.busyTimeout = busyTimeout;
    if (access == Access::Read) options.access = App::SettingsDatabase::Access::ReadOnly;
    const std::string path = (store.empty() ? defaultStoreFolder() : store) + "/" + kDatabaseFile;
    return std::make_unique<SqliteStores>(App::SettingsDatabase::open(path, options));
}

const char* storeKind() { return "DIR"; }

std::string storeHelp() {
    return std::string("folder of the product's settings (default: $XDG_STATE_HOME/") +
           kProductFolder + " or ~/.local/state/" + kProductFolder + ")";
}

}  // namespace Kestrin::Tools
