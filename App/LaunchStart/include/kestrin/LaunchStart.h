#pragma once

// One call per start, for hosts that keep their product's state in the
// project's durable stores: open the product's settings, take the start's
// turn, decide through the module, record, commit. Built with the module's
// toolchain family, like the module's own C++ interface; hosts of other
// compilers and languages reach the same calls through the C interface
// (kestrin/launch_type_processor.h).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <kestrin/LaunchTypeProcessor.h>
#include <kestrin/host/Version.h>
#include <kestrin/services/OpenOptions.h>
#include <kestrin/services/ProductSettings.h>
#include <kestrin/services/StoreError.h>

namespace Kestrin::App {

// Where the installation record that the decision used came from.
enum class InstallationRecordSource { None, User, Machine, File };
// "none", "user", "machine", "file": the texts of the JSON line and the bindings.
const char* InstallationRecordSourceText(InstallationRecordSource source);

// What one start decided, what the stores held before it, and the launch
// facts that the start keeps beside the module's keys (docs/launch-facts.md).
struct StartResult {
    LaunchType productLaunchType = LaunchType::Undetermined;
    LaunchType applicationLaunchType = LaunchType::Undetermined;
    bool firstProductLaunch = false;
    bool firstApplicationLaunch = false;
    // The versions that the product store and the application store held
    // before this start, their components joined by full stops ("1.4.2");
    // empty where none, and as stored where the stored text is no version.
    std::string previousProductVersion;
    std::string previousApplicationVersion;
    // Whether the fields below hold the start's launch facts: true for
    // every start's result, false for one that a caller built without them.
    bool launchFacts = false;
    std::int64_t productLaunchCount = 0;  // this start included
    std::int64_t applicationLaunchCount = 0;
    std::string firstProductLaunchTime;  // UTC, UtcTimestamp's form; "" where none
    std::string firstApplicationLaunchTime;
    std::string previousProductLaunchTime;  // the start before this one; "" where none
    std::string previousApplicationLaunchTime;
    std::string firstProductVersion;  // "1.4.2"
    std::string firstApplicationVersion;
    std::vector<std::string>
        productVersionHistory;  // first start order; the first and the 31 newest
    bool firstLaunchOfThisVersion = false;
    bool downgrade = false;
    std::string installationRecord;  // the text the decision used; "" where none
    InstallationRecordSource installationRecordSource = InstallationRecordSource::None;
};

// Options of a start beyond the store's.
struct StartOptions {
    // A file of the installation (the executable, say): with no installation record, its identity
    // stands in for one. Empty: none.
    std::string installationFile;
};

// The start's answer as one line of JSON, without a newline: the line that
// launch-host's `start --json` prints and the C interface's
// kestrin_start_json gives, so that the bindings print it too.
// {"product":T,"application":T,"firstProductLaunch":B,
// "firstApplicationLaunch":B,"previousProductVersion":V,
// "previousApplicationVersion":V, then the launch facts in StartResult's
// order under the names of its fields, "installationRecordSource" as
// InstallationRecordSourceText gives it}, no spaces. A result without facts
// (launchFacts false) gives the first six alone;
// texts are UTF-8 as they are, with only '"', '\\' and the control characters
// escaped, and U+FFFD for each byte sequence of a stored text that is no
// UTF-8 character. A field added to StartResult is added here.
std::string StartResultJson(const StartResult& result);

// Decides and records one start of `application` at `version`, in one
// transaction of `settings`: concurrent starts of the product's applications
// take turns, and each start is recorded wholly or not at all. `deliver`,
// when given, receives the result before the commit; when it throws, nothing
// of the start is recorded and the exception passes on, so that a host that
// could not hand the answer on gets it again at the next start. Throws
// StoreError for a failure of the store, std::invalid_argument for an
// application name that IsApplicationName refuses. A start that records no
// launch type other than UsualLaunch commits without waiting for the disk
// (ISettingsTransaction::commitWithoutFlush): a power loss may take its
// launch facts, never a launch type.
StartResult startApplication(IProductSettings& settings, const std::string& application,
                             const Core::Version& version,
                             const std::function<void(const StartResult&)>& deliver = {},
                             const StartOptions& options = {});

// Sets the launch counts of the product and of every application back to zero, keeping everything
// else, in one transaction.
void resetLaunchCounts(IProductSettings& settings);

// Now, in UTC, as 2026-12-22T14:33:58.123456Z: the form of every time that
// the start records, and what an installation records when it is given no
// time of its own.
std::string UtcTimestamp();

// Records an installation of the product, as its installer must at every
// installation: a new "DateTime" in the product store, `dateTime` or, when
// it is empty, now in UTC (2026-12-22T14:33:58.123456Z). Returns the text
// recorded. `deliver` as for startApplication.
std::string recordInstallation(IProductSettings& settings, const std::string& dateTime = {},
                               const std::function<void(const std::string&)>& deliver = {});

// Opens the product's durable settings: a SQLite database, settings.db, in
// the folder `location` on POSIX systems, the registry key `location` on
// Windows, its product store answering "DateTime" from the machine's
// installation record when there is one (below). An empty `location` is the
// product's per-user default, defaultSettingsLocation(product). Throws
// std::invalid_argument for a product name that could name another place
// (empty, not UTF-8, a path separator, "." or "..").
std::shared_ptr<IProductSettings> openDurableSettings(const std::string& product,
                                                      const std::string& location,
                                                      const OpenOptions& options = {});

// Writes a consistent copy of `product`'s durable settings at `location`
// (empty: its default, as for openDurableSettings) into the new file
// `file`, with every commit, those still in the write-ahead log included,
// while starts go on: SqliteProductSettings::backupTo, on a store that must
// exist (NotFound). The registry store has no backup (Unsupported).
void backupDurableSettings(const std::string& product, const std::string& location,
                           const std::string& file, const OpenOptions& options = {});

// Replaces everything in `product`'s durable settings at `location` with
// what the backup `file` holds, in one step under the store's turn, through
// its own write-ahead log, so that no log left beside the store undoes it:
// SqliteProductSettings::restoreFrom; a missing store is created for it. The
// registry store has no restore (Unsupported).
void restoreDurableSettings(const std::string& product, const std::string& location,
                            const std::string& file, const OpenOptions& options = {});

// The per-user default location of `product`'s settings, the one rule that
// every client follows (C++, the C interface with no store, and the
// bindings and launch-host through them):
// $XDG_STATE_HOME/kestrin/PRODUCT (or ~/.local/state/kestrin/PRODUCT), or
// HKCU\Software\Kestrin\PRODUCT.
// Throws std::invalid_argument for a bad product name, or on POSIX systems
// when neither XDG_STATE_HOME nor HOME is an absolute path.
std::string defaultSettingsLocation(const std::string& product);

// defaultSettingsLocation's rule in words, for a host's help:
// "$XDG_STATE_HOME/kestrin/PRODUCT or ~/.local/state/kestrin/PRODUCT", or
// "HKCU\Software\Kestrin\PRODUCT".
std::string defaultSettingsLocationRule();

// A product installed for every user of the machine records each
// installation once, where only the administrator may write; each user's
// product store then answers "DateTime" from that record (openDurableSettings
// layers it), so that every user sees each reinstallation. The record is
// /var/lib/kestrin/PRODUCT/DateTime on POSIX systems, trusted only while root
// owns it and its folders and no one else may write them; on Windows
// "DateTime" under HKLM\Software\Kestrin\PRODUCT.
//
// On POSIX, $KESTRIN_MACHINE_RECORDS, when set and not empty, replaces
// /var/lib/kestrin (for a staged root, $DPKG_ROOT/var/lib/kestrin). It must
// be absolute: a relative one makes every call below throw StoreError
// (InputOutput) rather than use the default. Reader and writer reach it
// alike, from "/" one folder at a time, following a link only where it
// stands in a folder already trusted: every folder on the way must be root's
// and writable by no one else, except that one above the records folder may
// be writable by others when its sticky bit keeps them from moving what is
// not theirs (as /tmp's does). The records folder, PRODUCT (never a link)
// and DateTime (a regular file, never a link) must be root's and writable by
// no one else, sticky bit or not; anything else is RefusedForSafety. So a
// root process with a user's environment never writes, nor reports written,
// a record in a folder that another account could change.

// Where `product`'s machine record is: its folder, or its registry key.
std::string machineInstallationLocation(const std::string& product);

// The installation time that the machine's record holds, or none when the
// machine has no record of `product`. Throws StoreError for a record that
// cannot be trusted (RefusedForSafety) or read.
std::optional<std::string> machineInstallationTime(const std::string& product);

// Records an installation of `product` for every user: as root (POSIX) or an
// administrator (Windows), at `dateTime` or, when it is empty, now in UTC.
// Returns the text recorded; a reader sees the old record or the new one,
// never a part of it.
std::string recordMachineInstallation(const std::string& product, const std::string& dateTime = {});

// True for a product's name that names one place and no other: a
// non-empty UTF-8 name without NUL, slash or backslash, not "." or "..". It
// becomes one name in a path or a registry key.
bool IsProductName(const std::string& product);

// True for an application's name that a start accepts, on every platform:
// non-empty UTF-8 without NUL or backslash. A listing shows whatever
// names a store holds; no start is made under a name that this refuses.
bool IsApplicationName(const std::string& application);

// True for a version text of one to four components of decimal digits that
// each fit a component, separated by dots or hyphens ("1.4.2"): the version
// read from it is then the one written (ParseVersionText, which the C
// interface's kestrin_parse_version serves to the bindings). The library
// reads any text, and would take "garbage" for 0.
bool IsVersionText(const std::string& text);

}  // namespace Kestrin::App
