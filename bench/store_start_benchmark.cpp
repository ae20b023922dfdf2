// A usual start on the SQLite store (open, the start's transaction, the
// decision, commit, close) against what the same start costs with SQLite's
// C API alone: opening, BEGIN IMMEDIATE, the same reads, COMMIT and closing,
// once with SQLite's defaults (the sqlite floor), and once with the settings
// that the store itself uses (the same-settings floor: the write-ahead log
// kept between opens and not checkpointed at close, synchronous=NORMAL, the
// same pragmas), interleaved in one process. Each runs on a copy of the same
// store of its own, so that the default floor's close, which removes the log
// and shared memory as a plain connection does, leaves the others alone.
//
// Prints the medians, what the store's own checks cost on their own, and
// last the lines that scripts read:
//   store start/sqlite floor: R
//   store start/same-settings floor: R
//
//   store_start_benchmark [ROUNDS]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <glog/logging.h>
#include <sqlite3.h>

#include <kestrin/LaunchTypeProcessor.h>
#include <kestrin/services/FixedClock.h>
#include <kestrin/services/FixedCustomizationManager.h>
#include <kestrin/services/SqliteProductSettings.h>
#include <kestrin/services/StoreKeys.h>

#include "support/QuietLogging.h"

using namespace Kestrin;
using Clock = std::chrono::steady_clock;
using ISettingsManagerLike = Kestrin::App::ISettingsManager;

namespace {

const char* const kApplication = "A";

// What a usual start reads: the keys and the stores they come from.
const std::pair<const char*, const char*> kReads[] = {
    {"product", App::kVersionKey},     {"application/A", App::kVersionKey},
    {"product", App::kDateTimeKey},    {"product", App::kProductInstallTypeKey},
    {"product", App::kIsRunKey},       {"product", App::kInstallDateTimeKey},
    {"application/A", App::kIsRunKey}, {"application/A", App::kInstallDateTimeKey},
};

void check(int result, sqlite3* connection, const char* what) {
    if (result != SQLITE_OK && result != SQLITE_DONE && result != SQLITE_ROW) {
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(connection));
    }
}

void exec(sqlite3* connection, const char* sql) {
    check(sqlite3_exec(connection, sql, nullptr, nullptr, nullptr), connection, sql);
}

// A start's locking and reading, and nothing else, on an open connection.
// `extra` runs inside the transaction, to price one of the store's checks on
// its own.
void floorTransaction(sqlite3* connection, const char* extra = nullptr) {
    exec(connection, "BEGIN IMMEDIATE");
    if (extra) exec(connection, extra);
    sqlite3_stmt* read = nullptr;
    check(sqlite3_prepare_v2(connection,
                             "SELECT kind, value FROM settings WHERE scope = ?1 AND key = ?2", -1,
                             &read, nullptr),
          connection, "prepare");
    for (const auto& [scope, key] : kReads) {
        sqlite3_bind_text(read, 1, scope, -1, SQLITE_STATIC);
        sqlite3_bind_text(read, 2, key, -1, SQLITE_STATIC);
        check(sqlite3_step(read), connection, "read");
        sqlite3_reset(read);
    }
    sqlite3_finalize(read);
    exec(connection, "COMMIT");
}

sqlite3* openPlainly(const std::string& path) {
    sqlite3* connection = nullptr;
    check(sqlite3_open_v2(path.c_str(), &connection, SQLITE_OPEN_READWRITE, nullptr), connection,
          "open");
    sqlite3_busy_timeout(connection, 30000);
    return connection;
}

// The floor: opening, the start's transaction, closing.
void sqliteFloor(const std::string& path, const char* extra = nullptr) {
    sqlite3* connection = openPlainly(path);
    floorTransaction(connection, extra);
    sqlite3_close(connection);
}

// The floor with the store's own settings: the log and the shared memory
// stay between opens, as the store keeps them, and a usual start syncs
// nothing, as the store's usual commits do not.
void sameSettingsFloor(const std::string& path) {
    sqlite3* connection = openPlainly(path);
    sqlite3_db_config(connection, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    int keep = 1;
    check(sqlite3_file_control(connection, "main", SQLITE_FCNTL_PERSIST_WAL, &keep), connection,
          "persist the log");
    exec(connection,
         "PRAGMA cache_spill=OFF; PRAGMA journal_size_limit=1048576; PRAGMA synchronous=NORMAL");
    floorTransaction(connection);
    sqlite3_close(connection);
}

// One start through the store; returns the product's launch type.
App::LaunchType storeStart(const std::string& path) {
    const auto settings = App::SqliteProductSettings::open(path);
    const auto transaction = settings->beginTransaction();
    const App::LaunchTypeProcessor launch(
        transaction->productStore(), transaction->applicationStore(kApplication),
        std::make_shared<App::FixedCustomizationManager>(Core::Version{1, 4, 2}),
        std::make_shared<Time::FixedClock>(1767225600));
    transaction->commit();
    return launch.getProductLaunchType();
}

// The store's own steps without the module: open, the turn, the same reads
// through the stores, commit, close; and the open and close alone.
void storeReadsOnly(const std::string& path) {
    const auto settings = App::SqliteProductSettings::open(path);
    const auto transaction = settings->beginTransaction();
    const auto product = transaction->productStore();
    const auto application = transaction->applicationStore(kApplication);
    for (const auto& [scope, key] : kReads) {
        const auto& store = std::string(scope) == "product"
                                ? static_cast<const ISettingsManagerLike&>(*product)
                                : static_cast<const ISettingsManagerLike&>(*application);
        store.getString(key, std::string());
    }
    transaction->commit();
}

void storeOpenOnly(const std::string& path) { App::SqliteProductSettings::open(path); }

void sqliteOpenOnly(const std::string& path) {
    sqlite3* connection = nullptr;
    check(sqlite3_open_v2(path.c_str(), &connection, SQLITE_OPEN_READWRITE, nullptr), connection,
          "open");
    sqlite3_close(connection);
}

void usualStoreStart(const std::string& path) {
    if (storeStart(path) != App::LaunchType::UsualLaunch) {
        throw std::runtime_error("the benchmark's start is not a usual one");
    }
}

double microseconds(const std::function<void()>& work) {
    const auto began = Clock::now();
    work();
    return std::chrono::duration<double, std::micro>(Clock::now() - began).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    google::InitGoogleLogging(argv[0]);
    Testing::sendLogRecordsToSinksOnly();
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 500;

    const auto folder = std::filesystem::temp_directory_path() /
                        ("kestrin-store-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    const std::string path = (folder / "settings.db").string();
    int exitCode = 0;
    try {
        {
            const auto settings = App::SqliteProductSettings::open(path);
            auto transaction = settings->beginTransaction();
            transaction->productStore()->setString(App::kDateTimeKey, "2026-12-01T08:00:00Z");
            transaction->commit();
        }
        storeStart(path);  // the first start records; every later one is usual
        const std::string floorPath = (folder / "floor.db").string();
        const std::string sameSettingsPath = (folder / "same-settings.db").string();
        std::filesystem::copy_file(path, floorPath);
        std::filesystem::copy_file(path, sameSettingsPath);
        // Copies that another connection holds open, its log and shared
        // memory mapped: what a start costs when it is not the first to map
        // them, which SQLite otherwise truncates and builds again.
        const std::string heldStore = (folder / "held.db").string();
        const std::string heldFloor = (folder / "held-floor.db").string();
        std::filesystem::copy_file(path, heldStore);
        std::filesystem::copy_file(path, heldFloor);
        sqlite3* holders[] = {openPlainly(heldStore), openPlainly(heldFloor)};
        for (sqlite3* holder : holders) exec(holder, "SELECT count(*) FROM settings");

        struct Series {
            const char* name;
            std::function<void()> work;
            std::vector<double> times;
        };
        std::vector<Series> series = {
            {"store start", [&] { usualStoreStart(path); }, {}},
            {"sqlite floor", [&] { sqliteFloor(floorPath); }, {}},
            {"same-settings floor", [&] { sameSettingsFloor(sameSettingsPath); }, {}},
            {"floor + quick_check", [&] { sqliteFloor(floorPath, "PRAGMA quick_check(1)"); }, {}},
            {"store without the module", [&] { storeReadsOnly(path); }, {}},
            {"store open and close", [&] { storeOpenOnly(path); }, {}},
            {"sqlite open and close", [&] { sqliteOpenOnly(floorPath); }, {}},
            {"floor + schema check",
             [&] {
                 sqliteFloor(floorPath,
                             "PRAGMA application_id; PRAGMA user_version;"
                             " SELECT count(*) FROM sqlite_schema");
             },
             {}},
            {"store start, held open elsewhere", [&] { usualStoreStart(heldStore); }, {}},
            {"floor, held open elsewhere", [&] { sqliteFloor(heldFloor); }, {}},
        };
        for (int round = 0; round < rounds; ++round) {
            for (auto& one : series) one.times.push_back(microseconds(one.work));
        }
        std::cout << std::fixed << std::setprecision(1);
        for (const auto& one : series) {
            std::cout << one.name << ": " << median(one.times) << " us (median of " << rounds
                      << ")\n";
        }
        for (sqlite3* holder : holders) sqlite3_close(holder);
        std::cout << std::setprecision(2) << "store start/sqlite floor: "
                  << median(series[0].times) / median(series[1].times) << '\n'
                  << "store start/same-settings floor: "
                  << median(series[0].times) / median(series[2].times) << '\n';
    } catch (const std::exception& error) {
        std::cerr << "store_start_benchmark: " << error.what() << '\n';
        exitCode = 1;
    }
    std::filesystem::remove_all(folder);
    return exitCode;
}
