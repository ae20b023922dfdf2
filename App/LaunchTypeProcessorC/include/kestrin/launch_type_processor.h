/* The launch-type processor's C interface, for hosts of any compiler and
 * language. It compiles as C99 and as C++. Every function is exported with
 * the prefix kestrin_; on 32-bit Windows every function and callback is
 * __cdecl, and every type below has the platform's plain C layout, built only
 * of fixed-size integers, pointers and size_t, so that an MSVC host, a C host
 * and a foreign-function interface agree with the DLL.
 *
 * Most hosts call kestrin_start once per start: it keeps the product's
 * state in the project's durable store (a SQLite database on POSIX systems,
 * the registry on Windows), with concurrent starts taking turns; installers
 * call kestrin_install. A host with stores of its own describes them as
 * tables of callbacks, each with a context pointer of its own, and calls
 * kestrin_decide_launch instead. No C++ exception crosses this interface:
 * every failure comes back as a status, with a message that
 * kestrin_last_error gives. */
#ifndef KESTRIN_LAUNCH_TYPE_PROCESSOR_H
#define KESTRIN_LAUNCH_TYPE_PROCESSOR_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define KESTRIN_CALL __cdecl
#if defined(LAUNCHTYPEPROCESSORC_BUILD)
#define KESTRIN_C_API __declspec(dllexport)
#else
#define KESTRIN_C_API __declspec(dllimport)
#endif
#else
#define KESTRIN_CALL
#define KESTRIN_C_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* What a function returns. */
typedef int32_t kestrin_status;
#define KESTRIN_OK 0
/* A required argument, or a required callback of a table, was null. */
#define KESTRIN_NULL_ARGUMENT 1
/* A host callback reported a failure (returned non-zero). */
#define KESTRIN_CALLBACK_FAILED 2
/* Anything else that failed inside the library, memory exhaustion included. */
#define KESTRIN_INTERNAL_ERROR 3
/* Another process held the product's store for longer than the busy
 * timeout; nothing was recorded, and the start may be tried again. */
#define KESTRIN_BUSY 4
/* The store was refused: not a store of ours, of a newer format, damaged,
 * or not trusted (another account's, or writable by others). The message
 * names the reason and the store; kestrin_last_error_reason gives the
 * reason alone. */
#define KESTRIN_STORE_REFUSED 5
/* The file system or the registry had no room; nothing was recorded. */
#define KESTRIN_DISK_FULL 6
/* An argument was out of its range: a name that breaks its rule (see
 * kestrin_options and kestrin_start), a version of no component or of
 * more than four, a text that is no version, a struct whose size field is too
 * small. */
#define KESTRIN_BAD_ARGUMENT 7
/* A call that logs or changes the log route, made from inside the log
 * callback: refused on every platform, since it would enter the logging
 * that is calling the callback. */
#define KESTRIN_IN_LOG_CALLBACK 8
/* A start made while the calling thread already has one open on the same
 * store: from inside `deliver` for the same product, or a second transaction
 * of one thread. Refused at once on every store and platform, since waiting
 * would wait for the calling thread itself; nothing of it was recorded, and
 * the start that is open goes on. */
#define KESTRIN_NESTED_START 9
/* The start, or the installation, was recorded and the next call sees it,
 * but the disk did not confirm that the record lasts and it could not be
 * taken back: the answer delivered stands, and a loss of power may still
 * take the record. */
#define KESTRIN_RECORDED_NOT_LASTING 10
/* The platform's store does not offer the call: the registry store (Windows)
 * has no kestrin_backup or kestrin_restore. Nothing was changed. */
#define KESTRIN_UNSUPPORTED 11

/* The launch types, as the signed 32-bit integers that stores hold. An
 * application launch type may be any integer that the product store held. */
#define KESTRIN_UNDETERMINED 0
#define KESTRIN_JUST_INSTALLED 1
#define KESTRIN_REINSTALLED 2
#define KESTRIN_UPDATED 3
#define KESTRIN_USUAL_LAUNCH 4

/* A text that a callback hands back to the library. The callback passes its
 * bytes to kestrin_text_set, which copies them before it returns: neither
 * side ever frees the other's memory, and a text may hold any bytes,
 * NUL bytes included. */
typedef struct kestrin_text kestrin_text;

/* Copies `size` bytes at `data` into `text`, replacing what it held.
 * Returns KESTRIN_NULL_ARGUMENT for a null `text`, or a null `data` with a
 * non-zero size. */
KESTRIN_C_API kestrin_status KESTRIN_CALL kestrin_text_set(kestrin_text* text, const char* data,
                                                           size_t size);

/* A settings store: the product's or the application's. Keys and texts are
 * byte strings passed as pointer and size, not NUL-terminated. Each callback
 * returns 0 on success and any other value to report a failure, which ends
 * the start with KESTRIN_CALLBACK_FAILED. All four are required. */
typedef struct kestrin_settings_store {
    void* context;
    /* Sets *found to 1 and hands the text under the key to `value`, or sets
     * *found to 0 when the key holds no text. */
    int32_t(KESTRIN_CALL* get_string)(void* context, const char* key, size_t key_size,
                                      kestrin_text* value, int32_t* found);
    /* Sets *found to 1 and *value to the integer under the key, or sets
     * *found to 0 when the key holds no integer. */
    int32_t(KESTRIN_CALL* get_int)(void* context, const char* key, size_t key_size, int32_t* value,
                                   int32_t* found);
    int32_t(KESTRIN_CALL* set_string)(void* context, const char* key, size_t key_size,
                                      const char* value, size_t value_size);
    int32_t(KESTRIN_CALL* set_int)(void* context, const char* key, size_t key_size, int32_t value);
} kestrin_settings_store;

/* The version of the running build: `count` components (1 to 4), most
 * significant first; 1.4.2 is {{1, 4, 2, 0}, 3}. Any other count is
 * refused with KESTRIN_BAD_ARGUMENT. */
typedef struct kestrin_version {
    uint32_t components[4];
    uint32_t count;
} kestrin_version;

/* The clock: sets *seconds to the current time as seconds since
 * 1970-01-01 00:00:00 UTC. Returns 0 on success. Required. */
typedef struct kestrin_clock {
    void* context;
    int32_t(KESTRIN_CALL* now)(void* context, int64_t* seconds);
} kestrin_clock;

/* What one start decided. The first-launch answers are 1 or 0. */
typedef struct kestrin_launch_result {
    int32_t product_launch_type;
    int32_t application_launch_type;
    int32_t first_product_launch;
    int32_t first_application_launch;
} kestrin_launch_result;

/* Decides the launch types of this start from the two stores, the version
 * and the clock, writes its one log record, and records the start in the
 * stores so that the next one is a usual launch. On KESTRIN_OK, `result`
 * holds the answers. On any other status `result` is left as it was, and the
 * stores hold what was written before the failure, as with the C++
 * interface. */
KESTRIN_C_API kestrin_status KESTRIN_CALL kestrin_decide_launch(
    const kestrin_settings_store* product, const kestrin_settings_store* application,
    const kestrin_version* version, const kestrin_clock* clock, kestrin_launch_result* result);

/* The longest version text that a kestrin_start_result holds, with its NUL. */
#define KESTRIN_VERSION_TEXT_SIZE 64
/* The longest launch time that it holds, with its NUL: a time the library
 * writes, 2026-12-22T14:33:58.123456Z, takes 27 bytes. */
#define KESTRIN_TIME_TEXT_SIZE 32
/* The versions of product_version_history that it holds: the first and the
 * 31 newest, as many as the library keeps. */
#define KESTRIN_VERSION_HISTORY_SIZE 32
/* The longest installation record text that it holds, with its NUL. */
#define KESTRIN_RECORD_TEXT_SIZE 256

/* Where the installation record that a start's decision used came from:
 * none, the user's product store, the machine's record, or the identity of
 * the installation's file (kestrin_options' installation_file). */
#define KESTRIN_RECORD_NONE 0
#define KESTRIN_RECORD_USER 1
#define KESTRIN_RECORD_MACHINE 2
#define KESTRIN_RECORD_FILE 3

/* What kestrin_start decided, the versions recorded before it, and the
 * launch facts of the start. Set `size` to sizeof(kestrin_start_result)
 * before the call: the library fills the fields that it knows, writes
 * nothing past them, and sets `size` to the bytes that it filled. Fields
 * added later go at the end, so that a host built against a newer header,
 * whose struct is longer, gets this header's fields and nothing else. A size
 * smaller than this header's struct is refused with KESTRIN_BAD_ARGUMENT.
 *
 * Every text is NUL-terminated UTF-8 as the store holds it; a stored text
 * longer than its field, which this library never writes, is cut at a
 * character boundary. */
typedef struct kestrin_start_result {
    size_t size;
    int32_t product_launch_type;
    int32_t application_launch_type;
    int32_t first_product_launch;
    int32_t first_application_launch;
    /* The versions that the product's and the application's stores held
     * before this start, NUL-terminated, their components joined by full
     * stops ("1.4.2"); "" where none, and a stored text that is no version
     * as it is stored. A stored text longer than
     * KESTRIN_VERSION_TEXT_SIZE - 1 bytes, which this library never writes,
     * is cut at a character boundary. */
    char previous_product_version[KESTRIN_VERSION_TEXT_SIZE];
    char previous_application_version[KESTRIN_VERSION_TEXT_SIZE];
    /* The launch facts. The launch counts of the product and of the
     * application, this start included. */
    int64_t product_launch_count;
    int64_t application_launch_count;
    /* The times of the first recorded start and of the one before this one,
     * in UTC as an installation's time is written; "" where none. */
    char first_product_launch_time[KESTRIN_TIME_TEXT_SIZE];
    char first_application_launch_time[KESTRIN_TIME_TEXT_SIZE];
    char previous_product_launch_time[KESTRIN_TIME_TEXT_SIZE];
    char previous_application_launch_time[KESTRIN_TIME_TEXT_SIZE];
    /* The versions of the first recorded starts, "1.4.2". */
    char first_product_version[KESTRIN_VERSION_TEXT_SIZE];
    char first_application_version[KESTRIN_VERSION_TEXT_SIZE];
    /* The versions of the product that ran, in the order of their first
     * start: the first product_version_history_count entries. */
    uint32_t product_version_history_count;
    char product_version_history[KESTRIN_VERSION_HISTORY_SIZE][KESTRIN_VERSION_TEXT_SIZE];
    /* 1 when this version of the product never ran before, 0 otherwise. */
    int32_t first_launch_of_this_version;
    /* 1 when the running version is lower than the previous one. */
    int32_t downgrade;
    /* The installation record that the decision used, "" where none, and
     * where it came from: KESTRIN_RECORD_NONE, _USER, _MACHINE or _FILE. */
    char installation_record[KESTRIN_RECORD_TEXT_SIZE];
    int32_t installation_record_source;
} kestrin_start_result;

/* Where a product's durable settings are, for kestrin_start and
 * kestrin_install. Set `size` to sizeof(kestrin_options): fields added later
 * go at the end, and a library reads only the fields that `size` covers. A
 * size that ends inside a group of fields (deliver and deliver_context are
 * one, installation_file and installation_file_size another) is refused
 * with KESTRIN_BAD_ARGUMENT.
 * Texts are UTF-8, as pointer and size, not NUL-terminated. */
typedef struct kestrin_options {
    size_t size;
    /* The product's name: non-empty UTF-8 without NUL, slash or backslash,
     * not "." or "..". Required. */
    const char* product;
    size_t product_size;
    /* The product's store: a folder on POSIX systems (the database is
     * settings.db in it), a registry key such as HKCU\Software\Vendor\Product
     * on Windows. Null or empty: the product's per-user default, found as
     * by every other client, by the rule that kestrin_default_store_rule
     * gives in words. */
    const char* store;
    size_t store_size;
    /* How long to wait for another process's start, in milliseconds; 0 means
     * the default, 30000. */
    uint32_t busy_timeout_ms;
    /* Optional (null: none). kestrin_start hands its result to `deliver`
     * before it commits the start; when `deliver` returns non-zero (the host
     * could not pass the answer on), nothing of the start is recorded and
     * kestrin_start returns KESTRIN_CALLBACK_FAILED, so that the next start
     * gives the same answer again. `result` is the library's own struct,
     * of this header's size and filled whole, valid for the call. */
    int32_t(KESTRIN_CALL* deliver)(void* context, const kestrin_start_result* result);
    void* deliver_context;
    /* Optional (null or empty: none), one group: a file of the installation,
     * such as the executable, as a path. When the product has no
     * installation record, the file's identity stands in for one, so that a
     * fresh copy of a portable installation is told Reinstalled. UTF-8 on
     * Windows; the file system's bytes, without NUL, elsewhere. */
    const char* installation_file;
    size_t installation_file_size;
    /* Optional (null: none), one group: receives this call's log records,
     * on the calling thread as the call returns, as a kestrin_log_callback
     * (below) does, in place of the callback that kestrin_set_log_callback
     * set, which gets none of them. For a host whose process-wide callback
     * runs on a thread of its own (a JavaScript engine's main thread) while
     * the call runs on another, which must then not wait for that thread.
     * The calls that the log callback may not make are refused inside it. */
    void(KESTRIN_CALL* log)(void* context, int32_t severity, const char* message, size_t size);
    void* log_context;
} kestrin_options;

/* One start of the application `application` (non-empty UTF-8 without NUL
 * or backslash, on every platform; pointer and size) at `version`, on the
 * product's durable store: opens it (creating it when
 * missing), waits for the product's turn, decides through the module,
 * records and commits. Concurrent starts of the product's applications, in
 * any process, take turns. Every argument is checked before the store is
 * opened; on any status but KESTRIN_OK nothing of the start is recorded and
 * `result` is left as it was. Any thread may call it, at any time; a start
 * called from inside `deliver` for the same product returns
 * KESTRIN_NESTED_START at once, and one of another thread waits its turn.
 * On POSIX systems a child made by fork() may start at once, whatever the
 * parent's other threads were doing; SQLite's locks do not pass to a child,
 * so a C++ store of the product that the child inherited stays refused, and
 * the child's first start of the product closes it in the child's memory,
 * never touching the parent's transaction or log. A fork() waits for the
 * parent's other threads to leave the SQLite call they are in, which may
 * be waiting for another process's lock, up to its busy timeout and never
 * longer, and to leave a start's decision, up to a second; it waits for no
 * log callback and no `deliver`. A child whose parent had a thread of its
 * own inside the C runtime's time conversion or the C++ library's locale
 * at the fork finds that lock held for good: its start waits for it before
 * it takes anything of the store's, so every other start goes on. */
KESTRIN_C_API kestrin_status KESTRIN_CALL kestrin_start(const kestrin_options* options,
                                                        const char* application,
                                                        size_t application_size,
                                                        const kestrin_version* version,
                                                        kestrin_start_result* result);

/* Records an installation of the product, as its installer must at every
 * installation: a new "DateTime" in the product store, the `date_time` text
 * given (UTF-8, pointer and size) or, when it is null or empty, now in UTC
 * (2026-12-22T14:33:58.123456Z). */
KESTRIN_C_API kestrin_status KESTRIN_CALL kestrin_install(const kestrin_options* options,
                                                          const char* date_time,
                                                          size_t date_time_size);

/* Sets the launch counts of the product and of every application in the
 * product's durable store back to zero, in one transaction, keeping
 * everything else: the launch types that the next starts are told, the
 * times, the versions and their history. `options` as for kestrin_install;
 * its deliver and installation_file are not used. */
KESTRIN_C_API kestrin_status KESTRIN_CALL
kestrin_reset_launch_counts(const kestrin_options* options);

/* Writes a consistent copy of the product's durable store, named by
 * `options` as for kestrin_start (its deliver and installation_file are not
 * used), into the new file `file` (a path, pointer and size; UTF-8 on
 * Windows, the file system's bytes without NUL elsewhere): one SQLite
 * database that holds every start committed when the copy began, those
 * still in the write-ahead log included, and opens as a store of its own.
 * Starts go on meanwhile. The copy is written under a private name in
 * `file`'s folder, synced, and only then given its name; it never replaces
 * nor follows anything at that name (KESTRIN_STORE_REFUSED, "refused for
 * safety"), and the folder, which must be the user's (or root's) and
 * writable by no one else, is synced before the call returns. The file is
 * owner-only (0600). A store that does not exist is "not found"; the
 * registry store (Windows) gives KESTRIN_UNSUPPORTED. */
KESTRIN_C_API kestrin_status KESTRIN_CALL kestrin_backup(const kestrin_options* options,
                                                         const char* file, size_t file_size);

/* Replaces everything that the product's durable store holds with what the
 * backup `file` holds (`options` and `file` as for kestrin_backup), in one
 * step: the backup's pages are written through the store's own connection,
 * in its write turn, as one commit into its own write-ahead log, so that no
 * commit already in that log can undo the restore, and synced before the
 * call returns. Other processes' starts wait for it, and the next start
 * answers from the backup's state. `file` must be trusted as a store is
 * (the user's or root's, in a folder of the same, writable by no one
 * else), one of this library's stores of a schema it reads, whole, and of
 * the store's page size: anything else is refused (KESTRIN_STORE_REFUSED)
 * and the store is left as it was. A missing store is created; the
 * registry store (Windows) gives KESTRIN_UNSUPPORTED. */
KESTRIN_C_API kestrin_status KESTRIN_CALL kestrin_restore(const kestrin_options* options,
                                                          const char* file, size_t file_size);

/* Records an installation of the product for every user of the machine,
 * as a package's maintainer script or a per-machine installer must: run as
 * root (POSIX) or an administrator (Windows). The record is
 * /var/lib/kestrin/PRODUCT/DateTime on POSIX systems, "DateTime" under
 * HKLM\Software\Kestrin\PRODUCT on Windows; every user's product store
 * answers "DateTime" from it when it holds one. `options->store` is not
 * used. `date_time` as for kestrin_install. */
KESTRIN_C_API kestrin_status KESTRIN_CALL kestrin_install_machine(const kestrin_options* options,
                                                                  const char* date_time,
                                                                  size_t date_time_size);

/* The message of the last failure of a kestrin_ call on this thread, as a
 * NUL-terminated UTF-8 text owned by the library and valid until the next
 * kestrin_ call on the thread; "" when the last call succeeded. A message
 * longer than 1023 bytes is cut at a character boundary. */
KESTRIN_C_API const char* KESTRIN_CALL kestrin_last_error(void);

/* The reason of the last failure of a kestrin_ call on this thread when it
 * returned KESTRIN_STORE_REFUSED, as a static NUL-terminated text: one of
 * "not ours", "newer schema", "damaged", "refused for safety",
 * "input/output" and "not found", and nothing else; "" after any other
 * outcome. A host tells the reasons apart here, never by the message's
 * words. Like kestrin_last_error, it is served inside the log callback and
 * changes nothing. */
KESTRIN_C_API const char* KESTRIN_CALL kestrin_last_error_reason(void);

/* The text of a launch type, as the log record gives it: "JustInstalled",
 * "Reinstalled", "Updated", "UsualLaunch", or "<UNKNOWN>" for any other
 * value. A static NUL-terminated text. */
KESTRIN_C_API const char* KESTRIN_CALL kestrin_launch_type_text(int32_t launch_type);

/* What the bindings call rather than copy: the version text that a host
 * passes for its running build, the rules for names, and the line that a
 * start's answer is printed as. */

/* Reads the version text `text` (UTF-8, pointer and size) into `version`:
 * one to four components of decimal digits, each at most 4294967295,
 * separated by dots or hyphens ("1.4.2", "1-4-2"). Returns
 * KESTRIN_BAD_ARGUMENT for any other text, leaving `version` as it was, and
 * KESTRIN_NULL_ARGUMENT for a null `version`, or a null `text` with a
 * non-zero size. A host that passes what it parsed to kestrin_start records
 * the version that the text writes, never a guess at what a text that is no
 * version might mean. */
KESTRIN_C_API kestrin_status KESTRIN_CALL kestrin_parse_version(const char* text, size_t text_size,
                                                                kestrin_version* version);

/* The kinds of names that kestrin_check_name checks. */
#define KESTRIN_NAME_PRODUCT 0
#define KESTRIN_NAME_APPLICATION 1

/* Checks `name` (pointer and size) by the rule that kestrin_start and
 * kestrin_install apply to a name of `kind`: a product's (kestrin_options)
 * or an application's (kestrin_start). Returns KESTRIN_OK for a name that
 * the rule accepts, KESTRIN_BAD_ARGUMENT with the reason in
 * kestrin_last_error for one that it refuses and for a kind that is
 * neither, and KESTRIN_NULL_ARGUMENT for a null `name` with a non-zero
 * size. A command line asks here to tell a name that breaks the rule, a
 * fault of its usage, from a start that failed. */
KESTRIN_C_API kestrin_status KESTRIN_CALL kestrin_check_name(int32_t kind, const char* name,
                                                             size_t name_size);

/* Where a product's store is when kestrin_options names none, as the rule's
 * words for a host's help, PRODUCT standing for the product's name:
 * "$XDG_STATE_HOME/kestrin/PRODUCT or ~/.local/state/kestrin/PRODUCT" on
 * POSIX systems, "HKCU\Software\Kestrin\PRODUCT" on Windows. A static
 * NUL-terminated text, the same on every call; every help text, binding and
 * manual page of the project shows this one. It never fails, and is served
 * inside the log callback too. */
KESTRIN_C_API const char* KESTRIN_CALL kestrin_default_store_rule(void);

/* A buffer of this many bytes holds the longest line that kestrin_start_json
 * writes for a result of this header, with its NUL, and the longest needs
 * all of it: every text field full to its end without a NUL, each byte a
 * control character escaped as \u00XX in six bytes, the history full, and
 * 678 bytes for the names, the punctuation, the NUL and the other fields
 * at their longest (JustInstalled, false, the most negative counts,
 * "machine"). */
#define KESTRIN_START_JSON_SIZE                                        \
    (678 +                                                             \
     6 * (4 * KESTRIN_VERSION_TEXT_SIZE + 4 * KESTRIN_TIME_TEXT_SIZE + \
          KESTRIN_VERSION_HISTORY_SIZE * KESTRIN_VERSION_TEXT_SIZE + KESTRIN_RECORD_TEXT_SIZE))

/* Writes the answer of a start, `result` as kestrin_start filled it, as one
 * line of JSON without a newline, NUL-terminated, into `line` of
 * `line_size` bytes: the same bytes that `launch-host start --json` prints
 * before its newline, {"product":"JustInstalled","application":...,
 * "firstProductLaunch":true,"firstApplicationLaunch":true,
 * "previousProductVersion":"","previousApplicationVersion":"",
 * "productLaunchCount":1,...,"installationRecordSource":"user"}: the launch
 * facts follow in the order of the struct, the history as an array of
 * texts, the two flags as booleans, installation_record_source as "none",
 * "user", "machine" or "file". Texts are UTF-8 as they are, with '"',
 * backslash and the control characters escaped, and U+FFFD in place of each
 * byte sequence that is no character.
 * `*length`, unless `length` is null, is set to the line's size in bytes
 * without its NUL, also when `line_size` is too small, for which the call
 * returns KESTRIN_BAD_ARGUMENT and writes nothing into `line` (a null `line`
 * with size 0 asks for the size alone). KESTRIN_START_JSON_SIZE bytes
 * always suffice for a result of this header. `result->size` as for
 * kestrin_start. */
KESTRIN_C_API kestrin_status KESTRIN_CALL kestrin_start_json(const kestrin_start_result* result,
                                                             char* line, size_t line_size,
                                                             size_t* length);

/* Writes now in UTC, in the form of the installation and launch times that
 * the library records (2026-12-22T14:33:58.123456Z), NUL-terminated, into
 * `text` of `text_size` bytes: a binding that records an installation at a
 * time of its own choosing, so that it can tell which time it recorded,
 * takes it from here. KESTRIN_TIME_TEXT_SIZE bytes always suffice; a
 * smaller buffer gives KESTRIN_BAD_ARGUMENT and is left as it was, a null
 * `text` KESTRIN_NULL_ARGUMENT. */
KESTRIN_C_API kestrin_status KESTRIN_CALL kestrin_utc_timestamp(char* text, size_t text_size);

/* Receives each log record, beside wherever the host's glog set-up sends
 * it: its severity (0 information, 1 warning, 2 error, 3 fatal) and its
 * message, without a prefix, as pointer and size. The library never
 * initialises glog nor changes its flags: without a callback, records go
 * where the host's glog set-up sends them (glog's default, standard error,
 * for a host that set up nothing). The records of a call of this library
 * come as the call returns, on its thread, after its store has closed:
 * the callback never runs inside glog, a start's transaction or anything
 * that fork() waits for, so it may wait for any thread, fork, or exit. A
 * record that glog writes outside the library's calls (the host's own)
 * comes from inside glog, as glog calls its sinks. In a child made by
 * fork(), whose parent may have left glog's lock held, a start's record
 * goes by glog's raw logging alone, to standard error as glog's flags
 * allow, and not to the callback; the child may exit, or replace the
 * callback, even when it was forked from inside the callback.
 *
 * Inside the callback, kestrin_last_error, kestrin_last_error_reason,
 * kestrin_default_store_rule, kestrin_launch_type_text and kestrin_text_set
 * are served; kestrin_decide_launch, kestrin_start, kestrin_install,
 * kestrin_install_machine, kestrin_reset_launch_counts, kestrin_backup,
 * kestrin_restore and kestrin_set_log_callback return
 * KESTRIN_IN_LOG_CALLBACK and do nothing, on every platform. */
typedef void(KESTRIN_CALL* kestrin_log_callback)(void* context, int32_t severity,
                                                 const char* message, size_t size);

/* Sets the receiver of log records, replacing the previous one; a null
 * `callback` removes it. */
KESTRIN_C_API kestrin_status KESTRIN_CALL kestrin_set_log_callback(kestrin_log_callback callback,
                                                                   void* context);

/* The version of this library, for a host that loaded it at run time and
 * checks what it loaded: its major, minor and patch numbers through the
 * pointers that are not null, and its text ("1.2.3") as the result, a static
 * NUL-terminated text. It never fails, and is served inside the log
 * callback too. */
KESTRIN_C_API const char* KESTRIN_CALL kestrin_library_version(int32_t* major, int32_t* minor,
                                                               int32_t* patch);

#ifdef __cplusplus
}
#endif

#endif
