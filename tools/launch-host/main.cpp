// launch-host: the reference host. It plays the installer and starts
// applications of one product over its durable settings store.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <glog/logging.h>

#include <kestrin/LaunchStart.h>
#include <kestrin/LaunchTypeProcessor.h>
#include <kestrin/StartOfCheckedNames.h>
#include <kestrin/host/Version.h>
#include <kestrin/services/Names.h>
#include <kestrin/services/OpenOptions.h>
#include <kestrin/services/VersionText.h>

#include "Json.h"
#include "Listing.h"
#include "Stores.h"
#include "Text.h"

using namespace Kestrin;

namespace {

constexpr int kBadUsage = 2;
constexpr int kFailure = 1;
// Recorded and seen by the next start, but not known to last.
constexpr int kRecordedNotLasting = 3;
constexpr std::size_t kHelpWidth = 80;
constexpr std::size_t kHelpNamesWidth = 30;
const char* const kProgram = "launch-host";

// Thrown for a command line that CLI11 accepts but this program does not.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// CLI11 prints a description on one line however long it is, and an
// 80-column terminal then breaks it anywhere; this breaks it between words.
class WrappingFormatter : public CLI::Formatter {
public:
    WrappingFormatter() { column_width(kHelpNamesWidth); }

    std::string make_option_desc(const CLI::Option* option) const override {
        return wrap(CLI::Formatter::make_option_desc(option), kHelpWidth - get_column_width());
    }

private:
    static std::string wrap(const std::string& text, std::size_t width) {
        std::istringstream words(text);
        std::string wrapped, line, word;
        while (words >> word) {
            if (!line.empty() && line.size() + 1 + word.size() > width) {
                wrapped += line + '\n';
                line.clear();
            }
            line += (line.empty() ? "" : " ") + word;
        }
        return wrapped + line;
    }
};

// A value that starts like an option is taken for a mistyped command line
// (`--app --json`) rather than for a name.
void checkValue(const CLI::Option* option, const std::string& value, bool mayBeEmpty) {
    if (option->count() == 0) return;
    if (value.empty() && !mayBeEmpty) throw UsageError(option->get_name() + " must not be empty");
    if (!value.empty() && value[0] == '-') {
        throw UsageError(option->get_name() + " " + Tools::quoted(value) +
                         " looks like an option: a value must not start with \"-\"");
    }
}

// Flushes what was written to standard output. A write that failed throws,
// so that a caller still inside its transaction records nothing that no one
// was told.
void deliver() {
    std::cout.flush();
    if (!std::cout) {
        const int error = errno;
        throw Tools::HostError(std::string("cannot write to standard output") +
                               (error ? std::string(": ") + std::strerror(error) : std::string()));
    }
}

int install(const std::string& product, const std::string& store, bool machine,
            const std::string& dateTime, std::chrono::milliseconds busyTimeout, bool json) {
    const auto report = [json](const std::string& recorded) {
        if (json) {
            std::cout << Tools::line({{"installed", recorded}}) << '\n';
        } else {
            std::cout << "installed at " << Tools::quoted(recorded) << '\n';
        }
        deliver();
    };
    // The machine's record is replaced whole, with no transaction to hold
    // back: it is reported once it is made.
    if (machine) {
        report(App::recordMachineInstallation(product, dateTime));
        return 0;
    }
    const auto settings =
        Tools::openProductSettings(product, store, Tools::Access::Write, busyTimeout);
    // The answer goes out before the commit, as for a start.
    App::recordInstallation(*settings, dateTime, report);
    return 0;
}

int start(const std::string& product, const std::string& store, const std::string& application,
          const std::string& version, const std::string& installationFile, bool json,
          std::chrono::milliseconds busyTimeout) {
    const auto settings =
        Tools::openProductSettings(product, store, Tools::Access::Write, busyTimeout);
    // The whole start is one transaction: recorded wholly or not at all, and
    // concurrent starts of the product's applications take turns. The answer
    // goes out before the commit: a JustInstalled that could not be
    // delivered is rolled back, and the next start gives it again.
    App::StartOptions options;
    options.installationFile = installationFile;
    // The application's name was checked as the command line was read.
    App::StartApplicationOf(
        *settings, application, App::ParseVersionText(version).value(),
        [&](const App::StartResult& result) {
            const std::string product = App::LaunchTypeText(result.productLaunchType);
            const std::string app = App::LaunchTypeText(result.applicationLaunchType);
            std::cout << std::boolalpha;
            if (json) {
                std::cout << App::StartResultJson(result) << '\n';
            } else {
                std::cout << "product launch type:      " << product << '\n'
                          << "application launch type:  " << app << '\n'
                          << "first product launch:     " << result.firstProductLaunch << '\n'
                          << "first application launch: " << result.firstApplicationLaunch << '\n';
            }
            deliver();
        },
        options);
    return 0;
}

// Sets the launch counts back to zero, in one transaction; says nothing.
int resetCounts(const std::string& product, const std::string& store,
                std::chrono::milliseconds busyTimeout) {
    const auto settings =
        Tools::openProductSettings(product, store, Tools::Access::Write, busyTimeout);
    App::resetLaunchCounts(*settings);
    return 0;
}

// Copies the whole store into the new file `file`, or replaces it with
// the backup `file`, in one step; says nothing.
int backup(const std::string& product, const std::string& store, const std::string& file,
           std::chrono::milliseconds busyTimeout) {
    App::OpenOptions options;
    options.busyTimeout = busyTimeout;
    App::backupDurableSettings(product, store, file, options);
    return 0;
}

int restore(const std::string& product, const std::string& file, const std::string& store,
            std::chrono::milliseconds busyTimeout) {
    App::OpenOptions options;
    options.busyTimeout = busyTimeout;
    App::restoreDurableSettings(product, store, file, options);
    return 0;
}

// Lists the store without writing anything to it: it may belong to another
// user or lie on a read-only mount.
int show(const std::string& product, const std::string& store, const std::string& application,
         bool json, std::chrono::milliseconds busyTimeout) {
    const auto settings =
        Tools::openProductSettings(product, store, Tools::Access::Read, busyTimeout);
    Tools::printListing(
        *settings, application.empty() ? std::nullopt : std::optional<std::string>(application),
        json, std::cout);
    deliver();
    return 0;
}

// Why no command ran, when CLI11 only knows that none was given: it was
// misspelt, or an option came first.
std::string missingCommand(int argc, char** argv) {
    if (argc < 2) {
        return "a command is required: install, start, show, reset-counts, backup or restore";
    }
    const std::string first = argv[1];
    if (!first.empty() && first[0] == '-') return "unknown option " + Tools::quoted(first);
    return "unknown command " + Tools::quoted(first);
}

}  // namespace

int run(int argc, char** argv) {
    google::InitGoogleLogging(kProgram);
    if (!std::getenv("GLOG_logtostderr")) FLAGS_logtostderr = true;

    // Named here, not after argv[0], so that the usage lines read as the
    // command a user types wherever the program lives.
    CLI::App cli{
        "The reference host of the launch-type processor: plays the installer and starts\n"
        "the product's applications over a durable settings store.",
        kProgram};
    cli.formatter(std::make_shared<WrappingFormatter>());
    cli.set_help_flag("-h,--help", "print this help and exit");
    cli.require_subcommand(1);
    cli.set_version_flag("--version", std::string(kProgram) + " " + LAUNCH_HOST_VERSION,
                         "print the program's version and exit");
    std::string store, dateTime, application, version, installationFile, file;
    std::string product = Tools::kDefaultProduct;
    bool json = false;
    bool machine = false;
    const std::string storeHelp = Tools::storeHelp();

    auto* installCommand =
        cli.add_subcommand("install", "record a new installation of the product");
    auto* installStore =
        installCommand->add_option("--store", store, storeHelp)->type_name(Tools::storeKind());
    auto* installDateTime =
        installCommand
            ->add_option("--datetime", dateTime,
                         "installation timestamp, any text that differs from the last one "
                         "(default: now, UTC, ISO 8601)")
            ->type_name("TEXT");
    auto* installMachine = installCommand->add_flag(
        "--machine", machine,
        "record the installation for every user of the machine (as root), as a package's "
        "maintainer script does");
    installMachine->excludes(installStore);
    installCommand->add_flag("--json", json, "print one line of JSON");

    auto* startCommand =
        cli.add_subcommand("start", "start an application and print its launch types");
    auto* startStore =
        startCommand->add_option("--store", store, storeHelp)->type_name(Tools::storeKind());
    auto* startApplication =
        startCommand->add_option("--app", application, "the application's name")
            ->type_name("NAME")
            ->required();
    auto* startVersion =
        startCommand
            ->add_option("--version", version,
                         std::string("the running build's version: ") + App::kVersionTextRule)
            ->type_name("VERSION")
            ->required();
    auto* startInstallationFile =
        startCommand
            ->add_option("--installation-file", installationFile,
                         "a file of the installation, such as its executable, whose identity "
                         "stands in for an installation record where none was made")
            ->type_name("PATH");
    startCommand->add_flag("--json", json, "print one line of JSON, with the launch facts");

    auto* showCommand =
        cli.add_subcommand("show", "print what the stores hold, the product's first");
    auto* showStore =
        showCommand->add_option("--store", store, storeHelp)->type_name(Tools::storeKind());
    auto* showApplication =
        showCommand->add_option("--app", application, "only this application's store")
            ->type_name("NAME");
    showCommand->add_flag("--json", json, "print one JSON object");

    auto* resetCommand = cli.add_subcommand("reset-counts", "set the launch counts back to zero");
    auto* resetStore =
        resetCommand->add_option("--store", store, storeHelp)->type_name(Tools::storeKind());

    auto* backupCommand =
        cli.add_subcommand("backup", "copy the store, every start in it, to a new file");
    auto* backupStore = backupCommand->add_option("STORE", store, storeHelp)
                            ->type_name(Tools::storeKind())
                            ->required();
    auto* backupFile = backupCommand->add_option("FILE", file, "the new file, which must not exist")
                           ->type_name("FILE")
                           ->required();
    auto* restoreCommand =
        cli.add_subcommand("restore", "replace the store with a backup, in one step");
    auto* restoreFile =
        restoreCommand->add_option("FILE", file, "the backup")->type_name("FILE")->required();
    auto* restoreStore = restoreCommand->add_option("STORE", store, storeHelp)
                             ->type_name(Tools::storeKind())
                             ->required();
    const auto allCommands = {installCommand, startCommand,  showCommand,
                              resetCommand,   backupCommand, restoreCommand};

    std::vector<CLI::Option*> productOptions;
    for (auto* command : allCommands) {
        productOptions.push_back(
            command
                ->add_option("--product", product,
                             std::string("the product whose settings these are (default: ") +
                                 Tools::kDefaultProduct + ")")
                ->type_name("NAME"));
    }

    // How long a command waits for a store that another process holds.
    long busyMilliseconds = App::kDefaultBusyTimeout.count();
    for (auto* command : allCommands) {
        command
            ->add_option("--busy-timeout", busyMilliseconds,
                         "how long to wait, in milliseconds, for a store that another process "
                         "holds (default: " +
                             std::to_string(App::kDefaultBusyTimeout.count()) + ")")
            ->type_name("MS")
            ->check(CLI::Range(0L, 24L * 3600 * 1000));
    }

    const std::vector<const CLI::App*> commands(allCommands.begin(), allCommands.end());
    // One line, which names the command and where its usage is explained.
    const auto badUsage = [&](const std::string& reason) {
        std::string command;
        for (const auto* candidate : commands) {
            if (candidate->parsed()) command = candidate->get_name();
        }
        const std::string help = command.empty() ? kProgram : kProgram + (" " + command);
        std::cerr << kProgram << ": " << (command.empty() ? "" : command + ": ")
                  << Tools::printable(reason) << " (see " << help << " --help)\n";
        return kBadUsage;
    };
    try {
        cli.parse(argc, argv);
        for (const auto* option :
             {installStore, startStore, showStore, resetStore, backupStore, restoreStore}) {
            checkValue(option, store, false);
        }
        checkValue(backupFile, file, false);
        checkValue(restoreFile, file, false);
        checkValue(installDateTime, dateTime, true);
        for (const auto* option : productOptions) {
            checkValue(option, product, false);
            const std::string fault = option->count() ? App::ProductNameFault(product) : "";
            if (!fault.empty())
                throw UsageError("--product " + Tools::quoted(product) + ": " + fault);
        }
        checkValue(startApplication, application, false);
        if (startCommand->parsed()) {
            const std::string fault = App::ApplicationNameFault(application);
            if (!fault.empty()) {
                throw UsageError("--app " + Tools::quoted(application) + ": " + fault);
            }
        }
        checkValue(showApplication, application, false);
        checkValue(startInstallationFile, installationFile, false);
        // An empty version is refused below, as no version at all.
        checkValue(startVersion, version, true);
        if (startCommand->parsed() && !App::ParseVersionText(version)) {
            throw UsageError("--version " + Tools::quoted(version) +
                             " is not a version: " + App::kVersionTextRule);
        }
    } catch (const CLI::Success& success) {
        // The help or the version is all that was asked for: unwritten, the
        // command failed.
        errno = 0;
        const int status = cli.exit(success);
        try {
            deliver();
        } catch (const Tools::HostError& error) {
            std::cerr << kProgram << ": " << error.what() << '\n';
            return kFailure;
        }
        return status;
    } catch (const CLI::RequiredError& error) {
        // Without a command CLI11 says no more than that one is missing.
        const bool inCommand =
            std::any_of(commands.begin(), commands.end(),
                        [](const CLI::App* command) { return command->parsed(); });
        return badUsage(inCommand ? error.what() : missingCommand(argc, argv));
    } catch (const CLI::ParseError& error) {
        return badUsage(error.what());
    } catch (const UsageError& error) {
        return badUsage(error.what());
    }

    try {
        const std::chrono::milliseconds busyTimeout(busyMilliseconds);
        if (installCommand->parsed()) {
            return install(product, store, machine, dateTime, busyTimeout, json);
        }
        if (startCommand->parsed()) {
            return start(product, store, application, version, installationFile, json, busyTimeout);
        }
        if (resetCommand->parsed()) return resetCounts(product, store, busyTimeout);
        if (backupCommand->parsed()) return backup(product, store, file, busyTimeout);
        if (restoreCommand->parsed()) return restore(product, file, store, busyTimeout);
        return show(product, store, application, json, busyTimeout);
    } catch (const App::StoreError& error) {
        std::cerr << kProgram << ": " << Tools::printable(error.what()) << '\n';
        return error.reason() == App::StoreError::Reason::NotLasting ? kRecordedNotLasting
                                                                     : kFailure;
    } catch (const std::exception& error) {
        std::cerr << kProgram << ": " << Tools::printable(error.what()) << '\n';
        return kFailure;
    }
}

#if defined(_WIN32)
// Last, so that its macros meet nothing above.
#if !defined(NOMINMAX)
#define NOMINMAX
#endif
#include <windows.h>

// Windows hands a program its arguments in the ANSI code page, which cannot
// hold most names; the wide ones are the user's, and launch-host works in
// UTF-8, as its stores do, and writes UTF-8.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string argument(size > 0 ? static_cast<std::size_t>(size) : 1, '\0');
        if (size > 0) {
            WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, argument.data(), size, nullptr, nullptr);
        }
        argument.resize(std::strlen(argument.c_str()));
        arguments.push_back(std::move(argument));
    }
    std::vector<char*> pointers;
    for (auto& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    SetConsoleOutputCP(CP_UTF8);
    return run(argc, pointers.data());
}
#else
#include <csignal>

int main(int argc, char** argv) {
    // A pipe whose reader has gone fails the write, which deliver() reports
    // as any failed write, rather than end the program without a word.
    std::signal(SIGPIPE, SIG_IGN);
    return run(argc, argv);
}
#endif
