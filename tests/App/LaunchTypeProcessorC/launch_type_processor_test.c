/* The C interface as a C host sees it: its stores are plain structs behind
 * the callbacks, and nothing here is compiled as C++.
 *
 * glog's console output is captured in a file (the program's first argument)
 * so that the checks can tell what reached it. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <kestrin/launch_type_processor.h>

#include "c_check.h"

/* ---- A host: two stores, a clock and a journal of every callback call ---- */

#define MAX_BYTES 64
/* A fresh installation leaves seven keys in the product store and five in the application store,
   so 16 leaves room to spare; put() ends the program when a store is full rather than lose a key. */
#define MAX_ENTRIES 16
/* The journal goes on over all starts of a host until install() clears it, so this has to cover
   the three starts that test_texts_with_nul_bytes makes on one host. */
#define MAX_CALLS 64

enum kind { KIND_STRING, KIND_INT };

/* One key with its value. Key and text are counted bytes without a terminating NUL, so they are
   compared by size and memcmp. The kind says which value counts: bytes and size for a string,
   number for an integer; the other may hold leftovers. */
struct entry {
    char key[MAX_BYTES];
    size_t key_size;
    enum kind kind;
    char bytes[MAX_BYTES];
    size_t size;
    int32_t number;
};

struct host;

/* The context that the store callbacks receive. The name goes into the journal, and
   test_failing_callbacks builds the library's expected messages from it, so it must match the
   library's own wording. The host pointer leads a callback to the journal and the failure switch
   that both stores share. */
struct store {
    const char* name;
    struct entry entries[MAX_ENTRIES];
    size_t count;
    struct host* host;
};

/* One journalled callback call. The key is filled in for each call, bytes and size only for a
   successful set_string, number only for a successful set_int, which is what replay() needs to
   make the same write again. */
struct call {
    const char* service;
    const char* operation;
    char key[MAX_BYTES];
    size_t key_size;
    /* What a set call wrote. */
    char bytes[MAX_BYTES];
    size_t size;
    int32_t number;
};

/* Everything that one test's callbacks work on. The stores point back to the host that contains
   them, so a copied host would still journal into the original; each test therefore calls
   install() on a host of its own and leaves it in place. */
struct host {
    struct store product;
    struct store application;
    int64_t now;
    /* The 1-based number of the callback call that fails; 0 for none. */
    size_t fail_at;
    /* Counts each callback call, the failing one included, whereas sets counts only the writes
       that were carried out. */
    size_t calls;
    size_t sets;
    struct call journal[MAX_CALLS];
    /* kestrin_text_set's answers to a null `data`, asked from get_string. */
    int probe_null_data;
    /* Overwritten at each get_string call while the probe is on, so after a start they hold the
       answers from the last one. */
    kestrin_status null_data_with_size;
    kestrin_status null_data_without_size;
};

/* Copies counted bytes into a buffer of MAX_BYTES and records their size, adding no NUL. A text
   that is too long ends the program, since a silently cut one would make later comparisons
   meaningless. Exactly 64 bytes still fit. */
static void copy_bytes(char* target, size_t* target_size, const char* bytes, size_t size) {
    if (size > MAX_BYTES) {
        printf("a text of %u bytes does not fit in the test's store\n", (unsigned)size);
        exit(1);
    }
    /* An empty text may come with a null pointer, which memcpy must not be given even for a size
       of zero. */
    if (size) memcpy(target, bytes, size);
    *target_size = size;
}

/* Looks through the used entries by key alone, whatever their kind, so callers that care about the
   kind check it themselves. The pointer stays good only until drop() moves entries about. */
static struct entry* find(struct store* store, const char* key, size_t key_size) {
    size_t index;
    for (index = 0; index < store->count; ++index) {
        struct entry* entry = &store->entries[index];
        if (entry->key_size == key_size && memcmp(entry->key, key, key_size) == 0) return entry;
    }
    return NULL;
}

/* Writing a key replaces whatever it held, of either kind. */
static struct entry* put(struct store* store, const char* key, size_t key_size, enum kind kind) {
    /* The old entry is reused when there is one, which keeps each key in a store once;
       same_store() relies on that. */
    struct entry* entry = find(store, key, key_size);
    if (!entry) {
        if (store->count == MAX_ENTRIES) {
            printf("the test's store %s is full\n", store->name);
            exit(1);
        }
        /* A slot taken here may still hold the value of an entry dropped earlier, so the caller
           must write the new value right after put() returns. */
        entry = &store->entries[store->count++];
        copy_bytes(entry->key, &entry->key_size, key, key_size);
    }
    entry->kind = kind;
    return entry;
}

static void put_string(struct store* store, const char* key, const char* bytes, size_t size) {
    struct entry* entry = put(store, key, strlen(key), KIND_STRING);
    copy_bytes(entry->bytes, &entry->size, bytes, size);
}

static void put_int(struct store* store, const char* key, int32_t number) {
    put(store, key, strlen(key), KIND_INT)->number = number;
}

/* Closes the gap by moving the last entry into it, so the order of entries is not kept. An absent
   key is left without complaint, and dropping the last entry merely copies it onto itself before
   the count leaves it out. */
static void drop(struct store* store, const char* key) {
    struct entry* entry = find(store, key, strlen(key));
    if (entry) *entry = store->entries[--store->count];
}

/* An entry of the other kind counts as absent, so the holds_ checks fail when a key was written
   with the wrong type. */
static const struct entry* get(struct store* store, const char* key, enum kind kind) {
    const struct entry* entry = find(store, key, strlen(key));
    return entry && entry->kind == kind ? entry : NULL;
}

static int holds_string(struct store* store, const char* key, const char* bytes, size_t size) {
    const struct entry* entry = get(store, key, KIND_STRING);
    return entry && entry->size == size && memcmp(entry->bytes, bytes, size) == 0;
}

static int holds_text(struct store* store, const char* key, const char* text) {
    return holds_string(store, key, text, strlen(text));
}

static int holds_int(struct store* store, const char* key, int32_t number) {
    const struct entry* entry = get(store, key, KIND_INT);
    return entry && entry->number == number;
}

/* Compares contents without regard to the order of entries. With equal counts and no key twice in
   a store, finding each left entry on the right is enough; the right need not be searched for
   extras. Names and host pointers are not compared. */
static int same_store(struct store* left, struct store* right) {
    size_t index;
    if (left->count != right->count) return 0;
    for (index = 0; index < left->count; ++index) {
        const struct entry* mine = &left->entries[index];
        const struct entry* theirs = find(right, mine->key, mine->key_size);
        if (!theirs || theirs->kind != mine->kind) return 0;
        /* Only the value that the kind selects is compared, because the other one may be left over
           from an earlier write. */
        if (mine->kind == KIND_INT ? theirs->number != mine->number
                                   : theirs->size != mine->size ||
                                         memcmp(theirs->bytes, mine->bytes, mine->size) != 0) {
            return 0;
        }
    }
    return 1;
}

static const char kDateTime[] = "2026-12-01T09:30:00Z";

/* A product that its installer has just installed: only "DateTime". */
static void install(struct host* host) {
    /* Also sets fail_at, probe_null_data and the journal back to zero, so a test must switch on a
       failure or the probe after install(), not before. */
    memset(host, 0, sizeof *host);
    host->product.name = "product store";
    host->product.host = host;
    host->application.name = "application store";
    host->application.host = host;
    /* In seconds since 1970 this is 09:30:00 UTC on that day, the same moment that kDateTime
       spells out. */
    host->now = 1796117400; /* 2026-12-01 */
    put_string(&host->product, "DateTime", kDateTime, strlen(kDateTime));
}

/* Journals the call; true when it is the one that is to fail. */
static int begin_call(struct host* host, const char* service, const char* operation,
                      const char* key, size_t key_size) {
    struct call* call;
    /* Checked before the slot is taken, so the journal is never written past its end. */
    if (host->calls == MAX_CALLS) {
        printf("more than %d callback calls in one start\n", MAX_CALLS);
        exit(1);
    }
    call = &host->journal[host->calls++];
    call->service = service;
    call->operation = operation;
    copy_bytes(call->key, &call->key_size, key, key_size);
    /* The count has already gone up, so the first call compares as 1 and a fail_at of 3 hits the
       third call. With fail_at 0 no call matches. The failing call is in the journal too, but its
       callback returns before it reads or writes anything. */
    return host->calls == host->fail_at;
}

/* Returns nonzero for a failed call only; a missing key is a success with found set to 0. The
   value is handed over through kestrin_text_set, whose own failure is passed on as a failed call. */
static int32_t KESTRIN_CALL store_get_string(void* context, const char* key, size_t key_size,
                                             kestrin_text* value, int32_t* found) {
    struct store* store = context;
    const struct entry* entry;
    if (begin_call(store->host, store->name, "get_string", key, key_size)) return 1;
    /* Asked before the lookup, so that a key found afterwards has to replace whatever these two
       calls left in the value. */
    if (store->host->probe_null_data) {
        store->host->null_data_with_size = kestrin_text_set(value, NULL, 1);
        store->host->null_data_without_size = kestrin_text_set(value, NULL, 0);
    }
    entry = find(store, key, key_size);
    if (!entry || entry->kind != KIND_STRING) {
        *found = 0;
        return 0;
    }
    *found = 1;
    return kestrin_text_set(value, entry->bytes, entry->size) == KESTRIN_OK ? 0 : 1;
}

/* Follows the same rules as store_get_string: nonzero means failure, and an absent key or one that
   holds a string is reported as not found. */
static int32_t KESTRIN_CALL store_get_int(void* context, const char* key, size_t key_size,
                                          int32_t* value, int32_t* found) {
    struct store* store = context;
    const struct entry* entry;
    if (begin_call(store->host, store->name, "get_int", key, key_size)) return 1;
    entry = find(store, key, key_size);
    *found = entry && entry->kind == KIND_INT;
    /* The value stays as the library passed it when nothing was found; entry may be null in that
       case and must not be read. */
    if (*found) *value = entry->number;
    return 0;
}

/* Records the written text twice: in the journal for replay(), and in the store for later reads. A
   call chosen to fail returns before both, so neither the store nor the count of writes changes. */
static int32_t KESTRIN_CALL store_set_string(void* context, const char* key, size_t key_size,
                                             const char* value, size_t value_size) {
    struct store* store = context;
    struct call* call;
    struct entry* entry;
    if (begin_call(store->host, store->name, "set_string", key, key_size)) return 1;
    /* begin_call has just taken this slot and raised the count, so the current call is the one
       before calls. */
    call = &store->host->journal[store->host->calls - 1];
    copy_bytes(call->bytes, &call->size, value, value_size);
    ++store->host->sets;
    entry = put(store, key, key_size, KIND_STRING);
    copy_bytes(entry->bytes, &entry->size, value, value_size);
    return 0;
}

/* The integer counterpart of store_set_string: the journal entry, the count of writes and the
   store change only when the call is not the one to fail. */
static int32_t KESTRIN_CALL store_set_int(void* context, const char* key, size_t key_size,
                                          int32_t value) {
    struct store* store = context;
    if (begin_call(store->host, store->name, "set_int", key, key_size)) return 1;
    store->host->journal[store->host->calls - 1].number = value;
    ++store->host->sets;
    put(store, key, key_size, KIND_INT)->number = value;
    return 0;
}

/* Its context is the host itself, not a store. The clock has no key, so it is journalled with an
   empty one and shares the numbering of the store calls; fail_at can therefore hit it as well. */
static int32_t KESTRIN_CALL clock_now(void* context, int64_t* seconds) {
    struct host* host = context;
    if (begin_call(host, "clock", "now", "", 0)) return 1;
    *seconds = host->now;
    return 0;
}

struct tables {
    kestrin_settings_store product;
    kestrin_settings_store application;
    kestrin_clock clock;
};

/* The table starts out uninitialised, so a member added to kestrin_settings_store has to be
   assigned here too. */
static kestrin_settings_store store_table(struct store* store) {
    kestrin_settings_store table;
    table.context = store;
    table.get_string = store_get_string;
    table.get_int = store_get_int;
    table.set_string = store_set_string;
    table.set_int = store_set_int;
    return table;
}

/* The tables are returned by value, but their contexts point into the given host, which must
   outlive each use of them. Tests that need a broken table take this one and clear a single
   pointer. */
static struct tables tables_of(struct host* host) {
    struct tables tables;
    tables.product = store_table(&host->product);
    tables.application = store_table(&host->application);
    tables.clock.context = host;
    tables.clock.now = clock_now;
    return tables;
}

/* Only the first three components count; the store then holds this version as "1-4-2". */
static const kestrin_version kVersion142 = {{1, 4, 2, 0}, 3};

/* Runs one launch decision with tables made anew. What the library wrote stays in the host's
   stores, so a second call on the same host acts as the product's next start. */
static kestrin_status start(struct host* host, const kestrin_version* version,
                            kestrin_launch_result* result) {
    struct tables tables = tables_of(host);
    return kestrin_decide_launch(&tables.product, &tables.application, version, &tables.clock,
                                 result);
}

/* A result that no start gives, to see that a failed one leaves it alone. */
static kestrin_launch_result untouched_result(void) {
    kestrin_launch_result result;
    result.product_launch_type = 0x5a5a;
    result.application_launch_type = 0x5a5a;
    result.first_product_launch = 0x5a5a;
    result.first_application_launch = 0x5a5a;
    return result;
}

/* Compares field by field rather than with memcmp, which would also look at any padding between
   the fields. */
static int is_untouched(const kestrin_launch_result* result) {
    return result->product_launch_type == 0x5a5a && result->application_launch_type == 0x5a5a &&
           result->first_product_launch == 0x5a5a && result->first_application_launch == 0x5a5a;
}

/* ---- The tests ---- */

static void test_fresh_installation(void) {
    /* The strings that both stores must hold after the first start. The product store has two keys
       more: the installer's "DateTime" and the integer "ProductInstallType". */
    static const char* const kRecorded[] = {"InstallDateTime", "IsRun", "Version",
                                            "VersionByInstaller", "DateOfFirstStart"};
    struct host host;
    kestrin_launch_result result = untouched_result();
    size_t index;

    begin_case("fresh installation");
    install(&host);
    CHECK(start(&host, &kVersion142, &result) == KESTRIN_OK);
    CHECK(strcmp(kestrin_last_error(), "") == 0);
    CHECK(result.product_launch_type == KESTRIN_JUST_INSTALLED);
    CHECK(result.application_launch_type == KESTRIN_JUST_INSTALLED);
    CHECK(result.first_product_launch == 1);
    CHECK(result.first_application_launch == 1);

    for (index = 0; index < 2; ++index) {
        struct store* store = index == 0 ? &host.product : &host.application;
        begin_case(index == 0 ? "fresh installation: product store"
                              : "fresh installation: application store");
        CHECK(holds_text(store, "IsRun", "true"));
        CHECK(holds_text(store, "Version", "1-4-2"));
        CHECK(holds_text(store, "VersionByInstaller", "1-4-2"));
        CHECK(holds_text(store, "InstallDateTime", kDateTime));
        /* The text of this date is not pinned down: it only has to be there as a string and not be
           empty. */
        CHECK(get(store, "DateOfFirstStart", KIND_STRING) != NULL &&
              get(store, "DateOfFirstStart", KIND_STRING)->size > 0);
    }
    begin_case("fresh installation");
    /* The install type is the product's, whichever launch records it. */
    CHECK(holds_int(&host.product, "ProductInstallType", KESTRIN_JUST_INSTALLED));
    CHECK(holds_text(&host.product, "DateTime", kDateTime));
    /* Seven is the five recorded strings, "ProductInstallType" and the installer's "DateTime". The
       exact count catches a key written in addition to those checked above. */
    CHECK(host.product.count == 7);
    CHECK(host.application.count == 5);
    /* Together with the count of five, finding all five names shows that the application store
       holds nothing else, so neither "DateTime" nor an install type was copied into it. */
    for (index = 0; index < sizeof kRecorded / sizeof kRecorded[0]; ++index) {
        CHECK(get(&host.application, kRecorded[index], KIND_STRING) != NULL);
    }
}

#define USUAL KESTRIN_USUAL_LAUNCH
#define UPDATED KESTRIN_UPDATED
#define REINSTALLED KESTRIN_REINSTALLED
/* Tells "remove the recorded install type" apart from 0, which leaves it as the first start wrote
   it. */
#define NONE INT32_MIN

/* A second start over the stores of a fresh installation, after what the
 * row changes. */
static void test_later_starts(void) {
    /* Differs from kVersion142 only in the fourth component, which is counted here, so a
       comparison of all four would report an update. */
    static const kestrin_version kFourth = {{1, 4, 2, 9}, 4};
    static const kestrin_version k150 = {{1, 5, 0, 0}, 3};
    static const kestrin_version k2 = {{2, 0, 0, 0}, 1};
    static const char kLater[] = "2027-01-15T08:00:00Z";
    /* Each row is one change between two starts. A changed version outweighs a changed "DateTime":
       with 1.5.0 and kLater together both types are Updated. An empty application store takes its
       type from the product's recorded install type, even 77, or JustInstalled when none is
       recorded. The first-launch flags are expected as 1 for JustInstalled and Updated, and as 0
       for the other types. */
    static const struct {
        const char* name;
        const kestrin_version* version;
        const char* date_time; /* the product's new "DateTime", or NULL */
        int32_t install_type;  /* the product's recorded install type, 0 to keep it, or NONE */
        int new_application;   /* the application store starts empty */
        int32_t product_type;
        int32_t application_type;
        int32_t first_product;
        int32_t first_application;
        const char* recorded_version; /* "Version" afterwards, in the product store */
    } rows[] = {
        {"usual start", &kVersion142, NULL, 0, 0, USUAL, USUAL, 0, 0, "1-4-2"},
        {"a fourth component is not compared", &kFourth, NULL, 0, 0, USUAL, USUAL, 0, 0, "1-4-2"},
        {"update", &k150, NULL, 0, 0, UPDATED, UPDATED, 1, 1, "1-5-0"},
        {"update to a shorter version", &k2, NULL, 0, 0, UPDATED, UPDATED, 1, 1, "2-0-0"},
        {"reinstall", &kVersion142, kLater, 0, 0, REINSTALLED, REINSTALLED, 0, 0, "1-4-2"},
        {"update over a reinstall", &k150, kLater, 0, 0, UPDATED, UPDATED, 1, 1, "1-5-0"},
        {"a new application after an update", &kVersion142, NULL, UPDATED, 1, USUAL, UPDATED, 0, 1,
         "1-4-2"},
        {"a new application in a product that recorded no install type", &kVersion142, NULL, NONE,
         1, USUAL, KESTRIN_JUST_INSTALLED, 0, 1, "1-4-2"},
        {"a new application takes any install type", &kVersion142, NULL, 77, 1, USUAL, 77, 0, 0,
         "1-4-2"},
    };
    size_t row;

    for (row = 0; row < sizeof rows / sizeof rows[0]; ++row) {
        struct host host;
        struct store product_before;
        struct store application_before;
        kestrin_launch_result result = untouched_result();
        /* Both sides must be usual for the start to write nothing; a new application makes its own
           records although the product's launch is usual. */
        const int usual = rows[row].product_type == USUAL && rows[row].application_type == USUAL;

        begin_case(rows[row].name);
        install(&host);
        /* Lays down the records of a fresh installation, which the row then alters. */
        CHECK(start(&host, &kVersion142, &result) == KESTRIN_OK);
        if (rows[row].date_time) {
            put_string(&host.product, "DateTime", rows[row].date_time, strlen(rows[row].date_time));
        }
        if (rows[row].install_type == NONE) {
            drop(&host.product, "ProductInstallType");
        } else if (rows[row].install_type) {
            put_int(&host.product, "ProductInstallType", rows[row].install_type);
        }
        /* Setting the count to zero is enough to empty the store, since find() looks no further
           than the count. */
        if (rows[row].new_application) host.application.count = 0;
        /* Taken after the row's changes and before the second start, so that any difference found
           later is that start's doing. */
        product_before = host.product;
        application_before = host.application;
        /* Leaves only the second start's writes in the count. The call count and the journal are
           not reset and go on from the first start. */
        host.sets = 0;
        /* Moves the clock on by an hour, so that the second start does not simply see the first
           one's time again. */
        host.now += 3600;

        /* Wipes the first start's answers, which could otherwise pass for the second's if it wrote
           none. */
        result = untouched_result();
        CHECK(start(&host, rows[row].version, &result) == KESTRIN_OK);
        CHECK(result.product_launch_type == rows[row].product_type);
        CHECK(result.application_launch_type == rows[row].application_type);
        CHECK(result.first_product_launch == rows[row].first_product);
        CHECK(result.first_application_launch == rows[row].first_application);
        CHECK(holds_text(&host.product, "Version", rows[row].recorded_version));
        if (usual) {
            /* A usual start writes nothing at all. */
            CHECK(host.sets == 0);
            CHECK(same_store(&host.product, &product_before));
            CHECK(same_store(&host.application, &application_before));
        } else {
            CHECK(host.sets > 0);
            CHECK(holds_text(&host.application, "Version", rows[row].recorded_version));
            CHECK(holds_text(&host.application, "IsRun", "true"));
            /* The application must have taken over the product's current "DateTime": the row's
               later one after a reinstall, else the installer's. */
            CHECK(holds_text(&host.application, "InstallDateTime",
                             rows[row].date_time ? rows[row].date_time : kDateTime));
        }
        /* The row's install type is overwritten only by a product launch that is not usual, so the
           check is limited to those rows. */
        if (rows[row].product_type != USUAL) {
            CHECK(holds_int(&host.product, "ProductInstallType", rows[row].product_type));
        }
    }
}

/* Applies a journalled write to the host's stores. */
static void replay(struct host* host, const struct call* call) {
    /* Anything not from the product store is sent to the application store, the clock included;
       that does no harm because "now" and the get operations match neither branch below and write
       nothing. */
    struct store* store =
        strcmp(call->service, "product store") == 0 ? &host->product : &host->application;
    if (strcmp(call->operation, "set_string") == 0) {
        struct entry* entry = put(store, call->key, call->key_size, KIND_STRING);
        copy_bytes(entry->bytes, &entry->size, call->bytes, call->size);
    } else if (strcmp(call->operation, "set_int") == 0) {
        put(store, call->key, call->key_size, KIND_INT)->number = call->number;
    }
}

/* Fails each callback call of a fresh installation in turn: the start stops
 * there with a message naming it, leaves the result alone, and the stores
 * keep exactly the writes made before it. */
static void test_failing_callbacks(void) {
    static const char* const kOperations[] = {"get_string", "get_int", "set_string", "set_int",
                                              "now"};
    /* A start in which nothing fails. Its journal gives the sequence of calls, and the sweep
       expects each later start to repeat that sequence up to the call that fails. */
    struct host reference;
    kestrin_launch_result result;
    size_t n;
    size_t operation;

    begin_case("failing callbacks: reference start");
    install(&reference);
    CHECK(start(&reference, &kVersion142, &result) == KESTRIN_OK);
    /* The sweep covers every kind of callback, in both stores. */
    CHECK(reference.calls >= 15);
    for (operation = 0; operation < sizeof kOperations / sizeof kOperations[0]; ++operation) {
        int seen = 0;
        for (n = 0; n < reference.calls; ++n) {
            seen |= strcmp(reference.journal[n].operation, kOperations[operation]) == 0;
        }
        CHECK(seen);
    }

    /* Counts from 1 as fail_at does, hence the n - 1 for the journal. Both hosts are installed
       anew in each round, so no failure carries over into the next. */
    for (n = 1; n <= reference.calls; ++n) {
        const struct call* failing = &reference.journal[n - 1];
        struct host host;
        struct host expected;
        char message[160];
        size_t before;

        /* Journalled keys have no NUL at their end, so they are printed with their size as the
           precision, which printf takes as an int. */
        snprintf(current_case, sizeof current_case, "failing call %u: %s %s(\"%.*s\")", (unsigned)n,
                 failing->service, failing->operation, (int)failing->key_size, failing->key);
        install(&host);
        install(&expected);
        /* Replays the calls before the failing one: for n = 3 these are journal entries 0 and 1,
           and for n = 1 there are none, so the stores must be as the installer left them. */
        for (before = 0; before + 1 < n; ++before) replay(&expected, &reference.journal[before]);
        if (strcmp(failing->service, "clock") == 0) {
            /* The clock's message names no key, so it does not fit the pattern of the store calls. */
            snprintf(message, sizeof message, "clock: now() failed");
        } else {
            snprintf(message, sizeof message, "%s: %s(\"%.*s\") failed", failing->service,
                     failing->operation, (int)failing->key_size, failing->key);
        }

        /* Has to follow install(), which sets it to 0. */
        host.fail_at = n;
        result = untouched_result();
        CHECK(start(&host, &kVersion142, &result) == KESTRIN_CALLBACK_FAILED);
        CHECK(strcmp(kestrin_last_error(), message) == 0);
        /* Nothing may be called after the failure, neither a further step nor a write that undoes
           earlier ones. */
        CHECK(host.calls == n);
        CHECK(is_untouched(&result));
        CHECK(same_store(&host.product, &expected.product));
        CHECK(same_store(&host.application, &expected.application));
    }
}

static void test_null_arguments(void) {
    static const char* const kArguments[] = {"product", "application", "version", "clock",
                                             "result"};
    /* One row for each function pointer in the three tables. The name is the path expected in the
       error message; table and field tell the loop below which pointer to clear. */
    static const struct {
        const char* name;
        int table; /* 0 product, 1 application, 2 clock */
        int field; /* get_string, get_int, set_string, set_int */
    } kCallbacks[] = {
        {"product->get_string", 0, 0},
        {"product->get_int", 0, 1},
        {"product->set_string", 0, 2},
        {"product->set_int", 0, 3},
        {"application->get_string", 1, 0},
        {"application->get_int", 1, 1},
        {"application->set_string", 1, 2},
        {"application->set_int", 1, 3},
        {"clock->now", 2, 0},
    };
    size_t row;

    for (row = 0; row < sizeof kArguments / sizeof kArguments[0]; ++row) {
        struct host host;
        struct tables tables;
        kestrin_launch_result result = untouched_result();
        char message[80];

        snprintf(current_case, sizeof current_case, "null %s", kArguments[row]);
        snprintf(message, sizeof message, "%s is null", kArguments[row]);
        install(&host);
        tables = tables_of(&host);
        /* Exactly one argument is null in each round, its place being the row's index in
           kArguments, so the order of that array must follow the parameters. */
        CHECK(kestrin_decide_launch(row == 0 ? NULL : &tables.product,
                                    row == 1 ? NULL : &tables.application,
                                    row == 2 ? NULL : &kVersion142, row == 3 ? NULL : &tables.clock,
                                    row == 4 ? NULL : &result) == KESTRIN_NULL_ARGUMENT);
        /* Looks for the message as a part of the error text, which leaves the library free to put
           more around it. */
        CHECK(strstr(kestrin_last_error(), message) != NULL);
        /* No callback may have run, so the arguments must be checked before the first store or
           clock call. */
        CHECK(host.calls == 0);
        CHECK(is_untouched(&result));
    }

    for (row = 0; row < sizeof kCallbacks / sizeof kCallbacks[0]; ++row) {
        struct host host;
        struct tables tables;
        kestrin_settings_store* store;
        kestrin_launch_result result = untouched_result();
        char message[80];

        snprintf(current_case, sizeof current_case, "null %s", kCallbacks[row].name);
        snprintf(message, sizeof message, "%s is null", kCallbacks[row].name);
        install(&host);
        tables = tables_of(&host);
        /* For the clock's row this picks the application table, which is then not used, because
           the branch for table 2 comes first. */
        store = kCallbacks[row].table == 0 ? &tables.product : &tables.application;
        if (kCallbacks[row].table == 2) {
            tables.clock.now = NULL;
        } else if (kCallbacks[row].field == 0) {
            store->get_string = NULL;
        } else if (kCallbacks[row].field == 1) {
            store->get_int = NULL;
        } else if (kCallbacks[row].field == 2) {
            store->set_string = NULL;
        } else {
            store->set_int = NULL;
        }
        CHECK(kestrin_decide_launch(&tables.product, &tables.application, &kVersion142,
                                    &tables.clock, &result) == KESTRIN_NULL_ARGUMENT);
        CHECK(strstr(kestrin_last_error(), message) != NULL);
        CHECK(host.calls == 0);
        CHECK(is_untouched(&result));
    }

    begin_case("kestrin_text_set with a null text");
    /* Needs no start around it: the null target is refused even when called outside a callback. */
    CHECK(kestrin_text_set(NULL, "x", 1) == KESTRIN_NULL_ARGUMENT);
    CHECK(strstr(kestrin_last_error(), "text is null") != NULL);
}

/* A version of no component, or of more than the four that the struct holds,
 * is refused before any store is called, rather than read as 0.0.0 or cut. */
static void test_version_counts(void) {
    /* 0 and 5 lie just outside the allowed range of 1 to 4; the last is the largest 32-bit value,
       which would be -1 if it were read as signed. */
    static const uint32_t kCounts[] = {0, 5, 99, 0xFFFFFFFFu};
    size_t row;

    for (row = 0; row < sizeof kCounts / sizeof kCounts[0]; ++row) {
        struct host host;
        struct tables tables;
        kestrin_launch_result result = untouched_result();
        kestrin_version version = {{1, 2, 3, 4}, 0};

        version.count = kCounts[row];
        /* The cast makes the argument fit %lu whatever type uint32_t stands for on the platform. */
        snprintf(current_case, sizeof current_case, "a version of %lu components",
                 (unsigned long)kCounts[row]);
        install(&host);
        tables = tables_of(&host);
        CHECK(kestrin_decide_launch(&tables.product, &tables.application, &version, &tables.clock,
                                    &result) == KESTRIN_BAD_ARGUMENT);
        CHECK(strstr(kestrin_last_error(), "1 to 4 components") != NULL);
        CHECK(host.calls == 0);
        CHECK(is_untouched(&result));
    }
}

/* A "DateTime" is copied and compared byte for byte, past NUL bytes too. */
static void test_texts_with_nul_bytes(void) {
    /* Nine bytes, of which strlen would see only the first four. The two texts differ in their
       last byte alone, so code that stops at a NUL would take them for equal. */
    static const char kWithNul[] = "2026\0\0x\0z";
    static const char kChangedAfterNul[] = "2026\0\0x\0y";
    /* Leaves out the NUL that the compiler adds; the other text has the same length, so this size
       serves both. */
    const size_t size = sizeof kWithNul - 1;
    struct host host;
    kestrin_launch_result result;

    begin_case("texts with NUL bytes");
    install(&host);
    put_string(&host.product, "DateTime", kWithNul, size);
    CHECK(start(&host, &kVersion142, &result) == KESTRIN_OK);
    CHECK(holds_string(&host.product, "InstallDateTime", kWithNul, size));
    CHECK(holds_string(&host.application, "InstallDateTime", kWithNul, size));

    /* Nothing changed since the first start, so a usual launch shows that the recorded text was
       read back whole and compared equal. */
    CHECK(start(&host, &kVersion142, &result) == KESTRIN_OK);
    CHECK(result.product_launch_type == KESTRIN_USUAL_LAUNCH);

    put_string(&host.product, "DateTime", kChangedAfterNul, size);
    /* Only the byte after the last NUL is new, and that alone must count as a reinstall. */
    CHECK(start(&host, &kVersion142, &result) == KESTRIN_OK);
    CHECK(result.product_launch_type == KESTRIN_REINSTALLED);
    CHECK(holds_string(&host.product, "InstallDateTime", kChangedAfterNul, size));

    begin_case("kestrin_text_set with null data");
    install(&host);
    host.probe_null_data = 1;
    CHECK(start(&host, &kVersion142, &result) == KESTRIN_OK);
    /* Null data is an error only when a size is claimed for it; with size 0 it stands for an empty
       text and is accepted. */
    CHECK(host.null_data_with_size == KESTRIN_NULL_ARGUMENT);
    CHECK(host.null_data_without_size == KESTRIN_OK);
    /* The text that a failed kestrin_text_set left is still replaced by the
     * store's own. */
    CHECK(holds_text(&host.product, "InstallDateTime", kDateTime));
}

static void test_launch_type_texts(void) {
    /* Covers the four known types, the values right next to them (0 and 5) and the ends of the
       32-bit range, all of which must give a text rather than a null pointer. */
    static const struct {
        int32_t type;
        const char* text;
    } rows[] = {
        {0, "<UNKNOWN>"},  {1, "JustInstalled"},     {2, "Reinstalled"},
        {3, "Updated"},    {4, "UsualLaunch"},       {5, "<UNKNOWN>"},
        {-1, "<UNKNOWN>"}, {INT32_MIN, "<UNKNOWN>"}, {INT32_MAX, "<UNKNOWN>"},
    };
    size_t row;

    for (row = 0; row < sizeof rows / sizeof rows[0]; ++row) {
        snprintf(current_case, sizeof current_case, "kestrin_launch_type_text(%ld)",
                 (long)rows[row].type);
        CHECK(strcmp(kestrin_launch_type_text(rows[row].type), rows[row].text) == 0);
    }
}

static void test_last_error_clears(void) {
    struct host host;
    kestrin_launch_result result;
    struct tables tables;

    begin_case("kestrin_last_error after a success");
    install(&host);
    tables = tables_of(&host);
    /* Fails on purpose, to leave a message that the successful start below has to clear. */
    CHECK(kestrin_decide_launch(NULL, &tables.application, &kVersion142, &tables.clock, &result) ==
          KESTRIN_NULL_ARGUMENT);
    CHECK(strcmp(kestrin_last_error(), "") != 0);
    CHECK(start(&host, &kVersion142, &result) == KESTRIN_OK);
    CHECK(strcmp(kestrin_last_error(), "") == 0);

    /* The null target is an error even though null data of size 0 would be accepted, and it leaves
       a message for the next call to clear. */
    CHECK(kestrin_text_set(NULL, NULL, 0) == KESTRIN_NULL_ARGUMENT);
    CHECK(strcmp(kestrin_last_error(), "") != 0);
    CHECK(kestrin_set_log_callback(NULL, NULL) == KESTRIN_OK);
    CHECK(strcmp(kestrin_last_error(), "") == 0);
}

/* ---- glog's console output, as captured in a file ---- */

static const char* capture_path = NULL;

/* Gives the capture file's size in bytes, or -1 when it cannot be opened. stderr is flushed first
   so that output still in its buffer is counted, and the file is read through a stream of its own,
   which leaves stderr's position alone. */
static long captured_size(void) {
    FILE* file;
    long size;
    fflush(stderr);
    file = fopen(capture_path, "rb");
    if (!file) return -1;
    fseek(file, 0, SEEK_END);
    size = ftell(file);
    fclose(file);
    return size;
}

/* The captured output from `offset` on, NUL-terminated; the caller frees it. */
static char* captured_from(long offset) {
    /* If the file cannot be opened, the size of -1 is not beyond any offset used here, and the
       result is an empty text rather than null. */
    const long end = captured_size();
    /* One byte more than is read, for the NUL: from offset 100 to an end of 250 this takes 151
       bytes. With nothing to read, one byte still holds the empty text. */
    char* text = malloc(end > offset ? (size_t)(end - offset) + 1 : 1);
    FILE* file = fopen(capture_path, "rb");
    size_t size = 0;
    if (!text) exit(1);
    if (file && end > offset && fseek(file, offset, SEEK_SET) == 0) {
        size = fread(text, 1, (size_t)(end - offset), file);
    }
    if (file) fclose(file);
    /* Ends the text after the bytes that were really read, so a short read still gives a proper
       string. */
    text[size] = '\0';
    return text;
}

/* What collect_record has received: the number of records and the severity, text and full size of
   the latest. The test's hosts do not share it; each registration passes its own as the context. */
struct log_records {
    int count;
    int32_t severity;
    char message[200];
    size_t size;
};

static void KESTRIN_CALL collect_record(void* context, int32_t severity, const char* message,
                                        size_t size) {
    struct log_records* records = context;
    ++records->count;
    records->severity = severity;
    records->size = size;
    /* Copies at most 199 bytes and writes no NUL; the string ends properly because the tests start
       with a zeroed message and expect one record in it. The size above is the uncut one, so the
       test can still tell if a record was too long. */
    memcpy(records->message, message,
           size < sizeof records->message ? size : sizeof records->message - 1);
}

static void test_log_callback(void) {
    static const char kRecord[] =
        "LaunchTypeProcessor: product launch type = JustInstalled, application launch type = "
        "JustInstalled";
    /* The severity starts at -1 so that the expected 0, glog's INFO, can only come from a record. */
    struct log_records first = {0, -1, "", 0};
    struct log_records second = {0, -1, "", 0};
    struct host host;
    kestrin_launch_result result;
    long before;
    long while_set;
    char* after_reset;

    begin_case("log callback");
    /* Taken before the callback is set, so growth of the file afterwards shows that glog still
       writes to stderr beside the callback. */
    before = captured_size();
    CHECK(before >= 0);
    CHECK(kestrin_set_log_callback(collect_record, &first) == KESTRIN_OK);
    install(&host);
    CHECK(start(&host, &kVersion142, &result) == KESTRIN_OK);
    CHECK(first.count == 1);
    CHECK(first.severity == 0);
    CHECK(first.size == strlen(kRecord));
    CHECK(strncmp(first.message, kRecord, sizeof first.message) == 0);
    /* The callback is one more receiver: glog's own output goes on as the
     * host set it up. */
    while_set = captured_size();
    CHECK(while_set > before);

    begin_case("log callback replaced");
    CHECK(kestrin_set_log_callback(collect_record, &second) == KESTRIN_OK);
    install(&host);
    CHECK(start(&host, &kVersion142, &result) == KESTRIN_OK);
    /* Still 1 from the earlier start: the new callback takes the place of the old one instead of
       being added to it. */
    CHECK(first.count == 1);
    CHECK(second.count == 1);

    begin_case("log callback reset");
    /* Must happen before this function returns, because the callback's context is a local variable
       here. */
    CHECK(kestrin_set_log_callback(NULL, NULL) == KESTRIN_OK);
    /* Starts on the same host again without install(), so this launch is usual and its record
       reads differently from the earlier ones. */
    CHECK(start(&host, &kVersion142, &result) == KESTRIN_OK);
    CHECK(result.product_launch_type == KESTRIN_USUAL_LAUNCH);
    CHECK(first.count == 1);
    CHECK(second.count == 1);
    /* glog's own output goes on without the callback. */
    after_reset = captured_from(while_set);
    /* The output since while_set also holds the record of the start before, but that one says
       JustInstalled, so this text can only come from the start made without a callback. */
    CHECK(strstr(after_reset,
                 "product launch type = UsualLaunch, application launch type = UsualLaunch") !=
          NULL);
    free(after_reset);
}

int main(int argc, char** argv) {
    char* everything;

    if (argc != 2) {
        printf("usage: %s STDERR-CAPTURE-FILE\n", argv[0]);
        return 2;
    }
    /* Set before any test runs, since captured_size and captured_from open the file by this path. */
    capture_path = argv[1];
    /* Before the first kestrin_ call, so that glog's very first record is
     * captured too. */
    if (!freopen(capture_path, "w", stderr)) {
        printf("cannot capture stderr in %s\n", capture_path);
        return 1;
    }

    test_fresh_installation();
    test_later_starts();
    test_failing_callbacks();
    test_null_arguments();
    test_version_counts();
    test_texts_with_nul_bytes();
    test_launch_type_texts();
    test_last_error_clears();
    /* Logs the last records that the check of the whole capture below reads; no callback is set
       any more when it returns. */
    test_log_callback();

    /* The library leaves glog as the host set it up (here: not at all), so
     * glog says so before its first record. */
    begin_case("glog left to the host");
    everything = captured_from(0);
    CHECK(strstr(everything, "Logging before InitGoogleLogging") != NULL);
    CHECK(strstr(everything, "product launch type = JustInstalled") != NULL);
    /* glog's output went to the file and not to the console, so it is shown here when a check has
       failed. */
    if (failures) printf("captured stderr:\n%s\n", everything);
    free(everything);

    if (failures) {
        printf("%d check(s) failed\n", failures);
        return 1;
    }
    printf("all checks passed\n");
    return 0;
}
