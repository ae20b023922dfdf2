// launch-host: the reference host. It plays the installer and starts
// applications of one product over a durable SQLite settings database.
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include <CLI/CLI.hpp>
#include <glog/logging.h>

#include <kestrin/LaunchTypeProcessor.h>
#include <kestrin/host/Version.h>
#include <kestrin/services/FixedCustomizationManager.h>
#include <kestrin/services/SqliteSettingsStore.h>
#include <kestrin/services/SystemClock.h>

using namespace Kestrin;

namespace {

constexpr int kBadUsage = 2;
constexpr int kFailure = 1;
const char* const kProductFolder = "kestrin";
const char* const kDatabaseFile = "settings.db";

// Thrown for a failure that is not the store's own; the message names it.
struct HostError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string defaultStoreFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') return std::string(state) + "/" + kProductFolder;
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/')
        throw HostError("no --store given, and neither XDG_STATE_HOME nor HOME is set");
    return std::string(home) + "/.local/state/" + kProductFolder;
}

std::string databasePath(const std::string& store) {
    return (store.empty() ? defaultStoreFolder() : store) + "/" + kDatabaseFile;
}

// Now, in UTC, as 2026-12-22T14:33:58.123456Z.
std::string utcTimestamp() {
    const Time::TimePoint now = Time::SystemClock().now();
    const auto seconds = static_cast<std::time_t>(now.seconds);
    std::tm calendar{};
    gmtime_r(&seconds, &calendar);
    std::ostringstream text;
    text << std::put_time(&calendar, "%Y-%m-%dT%H:%M:%S") << '.' << std::setw(6)
         << std::setfill('0') << now.nanoseconds / 1000 << 'Z';
    return text.str();
}

// A stored value for the terminal: texts quoted, unprintable bytes escaped.
std::string printable(const App::SettingsValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) {
        std::ostringstream out;
        out << '"';
        for (unsigned char c : *text) {
            if (c == '"' || c == '\\') {
                out << '\\' << c;
            } else if (c < 0x20 || c >= 0x7f) {
                out << "\\x" << std::hex << std::setw(2) << std::setfill('0') << int(c) << std::dec;
            } else {
                out << c;
            }
        }
        out << '"';
        return out.str();
    }
    if (const auto* flag = std::get_if<bool>(&value)) return *flag ? "true" : "false";
    if (const auto* int32 = std::get_if<std::int32_t>(&value)) return std::to_string(*int32);
    return std::to_string(std::get<std::int64_t>(value)) + " (64-bit)";
}

void printStore(const std::string& title, const App::SqliteSettingsStore& store) {
    std::cout << '[' << title << "]\n";
    for (const auto& [key, value] : store.entries()) {
        std::cout << printable(key) << " = " << printable(value) << '\n';
    }
}

int install(const std::string& store, std::string dateTime) {
    if (dateTime.empty()) dateTime = utcTimestamp();
    const auto database = App::SettingsDatabase::open(databasePath(store));
    App::SettingsDatabase::Transaction transaction(*database);
    database->productStore()->setString("DateTime", dateTime);
    transaction.commit();
    std::cout << "installed at " << dateTime << '\n';
    return 0;
}

int start(const std::string& store, const std::string& application, const std::string& version,
          bool json) {
    const auto database = App::SettingsDatabase::open(databasePath(store));
    const auto customization = std::make_shared<App::FixedCustomizationManager>(
        Core::Util::VersionFromString(version, ".-"));
    const auto clock = std::make_shared<Time::SystemClock>();

    // The whole start is one transaction: recorded wholly or not at all, and
    // concurrent starts of the product's applications take turns.
    App::SettingsDatabase::Transaction transaction(*database);
    const App::LaunchTypeProcessor launch(
        database->productStore(), database->applicationStore(application), customization, clock);
    transaction.commit();

    const std::string product = App::LaunchTypeText(launch.getProductLaunchType());
    const std::string app = App::LaunchTypeText(launch.getApplicationLaunchType());
    std::cout << std::boolalpha;
    if (json) {
        std::cout << "{\"product\":\"" << product << "\",\"application\":\"" << app
                  << "\",\"firstProductLaunch\":" << launch.isFirstProductLaunch()
                  << ",\"firstApplicationLaunch\":" << launch.isFirstApplicationLaunch() << "}\n";
    } else {
        std::cout << "product launch type:      " << product << '\n'
                  << "application launch type:  " << app << '\n'
                  << "first product launch:     " << launch.isFirstProductLaunch() << '\n'
                  << "first application launch: " << launch.isFirstApplicationLaunch() << '\n';
    }
    return 0;
}

int show(const std::string& store, const std::string& application) {
    const auto database =
        App::SettingsDatabase::open(databasePath(store), App::SettingsDatabase::Missing::Fail);
    printStore("product", *database->productStore());
    if (!application.empty()) {
        printStore("application " + application, *database->applicationStore(application));
        return 0;
    }
    for (const auto& [name, count] : database->applications()) {
        printStore("application " + name, *database->applicationStore(name));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    google::InitGoogleLogging("launch-host");
    if (!std::getenv("GLOG_logtostderr")) FLAGS_logtostderr = true;

    CLI::App cli{
        "The reference host of the launch-type processor: plays the installer and starts\n"
        "the product's applications over a durable settings store."};
    cli.require_subcommand(1);
    std::string store, dateTime, application, version;
    bool json = false;
    const std::string storeHelp = "folder of the product's settings (default: $XDG_STATE_HOME/" +
                                  std::string(kProductFolder) + ")";

    auto* installCommand =
        cli.add_subcommand("install", "record a new installation of the product");
    installCommand->add_option("--store", store, storeHelp);
    installCommand->add_option("--datetime", dateTime,
                               "installation timestamp (default: now, UTC, ISO 8601)");

    auto* startCommand =
        cli.add_subcommand("start", "start an application and print its launch types");
    startCommand->add_option("--store", store, storeHelp);
    startCommand->add_option("--app", application, "the application's name")->required();
    startCommand->add_option("--version", version, "the running build's version, like 1.4.2")
        ->required();
    startCommand->add_flag("--json", json, "print one line of JSON");

    auto* showCommand =
        cli.add_subcommand("show", "print what the stores hold, the product's first");
    showCommand->add_option("--store", store, storeHelp);
    showCommand->add_option("--app", application, "only this application's store");

    try {
        cli.parse(argc, argv);
        if (startCommand->parsed() && application.empty()) {
            throw CLI::ValidationError("--app", "must not be empty");
        }
    } catch (const CLI::CallForHelp& help) {
        return cli.exit(help);
    } catch (const CLI::ParseError& error) {
        std::cerr << "launch-host: " << error.what() << '\n';
        for (const auto* command : {installCommand, startCommand, showCommand}) {
            if (command->parsed()) {
                std::cerr << command->help();
                return kBadUsage;
            }
        }
        std::cerr << cli.help();
        return kBadUsage;
    }

    try {
        if (installCommand->parsed()) return install(store, dateTime);
        if (startCommand->parsed()) return start(store, application, version, json);
        return show(store, application);
    } catch (const std::exception& error) {
        std::cerr << "launch-host: " << error.what() << '\n';
        return kFailure;
    }
}
