#pragma once

// The SQLite store as the contract of every durable store meets it: each
// test's stores in a temporary folder of its own. For the programs that
// link the SQLite store.

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <kestrin/services/OpenOptions.h>
#include <kestrin/services/ProductSettings.h>
#include <kestrin/services/SqliteProductSettings.h>

#include "support/FileBytes.h"
#include "support/TempFolder.h"

namespace Kestrin::Testing {

class SqliteContractStore : public testing::Test {
public:
    // One connection serves every thread of the store object, so another
    // thread's listing waits for the transaction that holds it.
    static constexpr bool kListingsWaitForOpenTransactions = true;

    std::string location(const std::string& name) const {
        return folder_ / (name + "/settings.db");
    }
    std::shared_ptr<App::IProductSettings> open(const std::string& location,
                                                const App::OpenOptions& options = {}) const {
        return App::SqliteProductSettings::open(location, options);
    }
    bool exists(const std::string& location) const {
        return std::filesystem::exists(std::filesystem::path(location).parent_path());
    }
    // The database and its write-ahead log or journal, an empty one being none; the
    // shared memory belongs to the connections open on it.
    std::string contents(const std::string& location) const {
        std::string bytes;
        for (const char* suffix : {"", "-wal", "-journal"}) {
            const std::string file = location + suffix;
            bytes += suffix + std::string(": ") +
                     (std::filesystem::exists(file) ? readFile(file) : std::string()) + "\n";
        }
        return bytes;
    }

private:
    TempFolder folder_;
};

}  // namespace Kestrin::Testing
