/* One call per start through the C interface, on the platform's durable
 * store: what a start answers and records, what it refuses with which
 * status, and what the log callback may call.
 *
 * The program's argument is where its stores go: a folder on POSIX systems,
 * a registry key (HKCU\...) on Windows. */
#if !defined(_WIN32)
#define _POSIX_C_SOURCE 200809L /* fork, pipe, nanosleep, clock_gettime */
#endif
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#endif

#include <kestrin/launch_type_processor.h>

#include "c_check.h"

/* Calls the C interface one step at a time on real stores and checks the status, the filled result
   and the error text that each step leaves. main keeps the program's argument in stores_at and
   runs the tests in a fixed order. A test names its store through options_for, which writes the
   path to the shared buffer store, and mostly starts through start() and compares through is().
   Within a test the calls build on one another: what one start recorded shows only in the answer
   of the next, so their order matters. Failed checks add up in failures, which decides the exit
   code at the end. */
static const char* stores_at;
/* The program's own file: a file of an installation that surely exists. */
static const char* program_file;
/* Holds the path from the latest options_for call, whichever test or callback made it. Code that
   needs the path itself, for mkdir or store_exists, must read it before the next options_for.
   Paths are cut at 511 characters, so the program's argument has to be short enough to leave room
   for the store's name. */
static char store[512];

/* The options of the product "Start Test" on its own store `name` under the
 * program's argument. */
static kestrin_options options_for(const char* name) {
#if defined(_WIN32)
    snprintf(store, sizeof store, "%s\\%s", stores_at, name);
#else
    snprintf(store, sizeof store, "%s/%s", stores_at, name);
#endif
    return options_of("Start Test", store);
}

static const kestrin_version kVersion142 = {{1, 4, 2, 0}, 3};
/* The higher of the two versions. A start with it after one with kVersion142 on the same store is
   the update in these tests. */
static const kestrin_version kVersion150 = {{1, 5, 0, 0}, 3};

/* Starts with a zeroed result of this header's size, so a field that a refused call did not write
   reads as 0 afterwards. The name's size comes from strlen and the result's size is overwritten,
   so cases about a NUL inside a name or an unusual result size call kestrin_start directly. */
static kestrin_status start(const kestrin_options* options, const char* app,
                            const kestrin_version* version, kestrin_start_result* result) {
    /* The zeroing has to come before the size is set, or it would wipe the size and the library
       would refuse the result. */
    memset(result, 0, sizeof *result);
    result->size = sizeof *result;
    return kestrin_start(options, app, strlen(app), version, result);
}

/* Compares the size that the library left and the four fields of the decision, in the order
   product type, application type, first product start, first application start. A product that
   starts as usual while one application catches up with an update is (USUAL_LAUNCH, UPDATED, 0,
   1). */
static int is(const kestrin_start_result* result, int32_t product, int32_t application,
              int32_t first_product, int32_t first_application) {
    return result->size == sizeof *result && result->product_launch_type == product &&
           result->application_launch_type == application &&
           result->first_product_launch == first_product &&
           result->first_application_launch == first_application;
}

/* Follows one store through installation, usual start, update, a second application and
   reinstallation. Every case expects what the cases before it recorded, so a case cannot be moved
   or dropped alone. */
static void test_a_product_life(void) {
    kestrin_options options = options_for("life");
    kestrin_start_result result;

    begin_case("fresh installation");
    /* The time is passed as pointer and size; 20 is the length of the text without its NUL. */
    CHECK(kestrin_install(&options, "2026-12-01T09:30:00Z", 20) == KESTRIN_OK);
    CHECK(start(&options, "Editor", &kVersion142, &result) == KESTRIN_OK);
    CHECK(is(&result, KESTRIN_JUST_INSTALLED, KESTRIN_JUST_INSTALLED, 1, 1));
    /* No start came before this one, so there is no previous version to report, although the
       installation was already recorded. */
    CHECK(strcmp(result.previous_product_version, "") == 0);
    CHECK(strcmp(kestrin_last_error(), "") == 0);

    begin_case("usual start");
    CHECK(start(&options, "Editor", &kVersion142, &result) == KESTRIN_OK);
    CHECK(is(&result, KESTRIN_USUAL_LAUNCH, KESTRIN_USUAL_LAUNCH, 0, 0));
    CHECK(strcmp(result.previous_product_version, "1.4.2") == 0);
    CHECK(strcmp(result.previous_application_version, "1.4.2") == 0);

    begin_case("update");
    CHECK(start(&options, "Editor", &kVersion150, &result) == KESTRIN_OK);
    /* Both first flags are 1 although Editor has started twice before: they mark the first start
       since the update, not the first start ever. */
    CHECK(is(&result, KESTRIN_UPDATED, KESTRIN_UPDATED, 1, 1));
    CHECK(strcmp(result.previous_application_version, "1.4.2") == 0);

    begin_case("another application's first start after the update takes it over");
    CHECK(start(&options, "Viewer", &kVersion150, &result) == KESTRIN_OK);
    /* Editor's start has already moved the product to 1.5.0, so for the product this start is a
       usual one. Viewer has no start on record, yet it answers as updated rather than just
       installed, and its previous version stays empty. */
    CHECK(is(&result, KESTRIN_USUAL_LAUNCH, KESTRIN_UPDATED, 0, 1));
    CHECK(strcmp(result.previous_product_version, "1.5.0") == 0);
    CHECK(strcmp(result.previous_application_version, "") == 0);

    begin_case("reinstallation, the time given by the library");
    /* A null time of size 0 leaves the choice of the time to the library. The new record differs
       from the one of the first case, and that makes the next start a reinstallation. */
    CHECK(kestrin_install(&options, NULL, 0) == KESTRIN_OK);
    CHECK(start(&options, "Editor", &kVersion150, &result) == KESTRIN_OK);
    /* Unlike after an update, the first flags stay 0: Editor has started with 1.5.0 before, and a
       reinstallation does not make that start a first one again. */
    CHECK(is(&result, KESTRIN_REINSTALLED, KESTRIN_REINSTALLED, 0, 0));
}

/* Refuses the delivery, by returning 1, only while the product is just installed, and counts its
   calls through context. If a refused start were recorded all the same, the next one would have
   another type, would be accepted here and would return KESTRIN_OK, which the test would notice. */
static int32_t KESTRIN_CALL refuse_delivery(void* context, const kestrin_start_result* result) {
    int* calls = context;
    ++*calls;
    return result->product_launch_type == KESTRIN_JUST_INSTALLED ? 1 : 0;
}

/* A start whose answer the host could not pass on is not recorded, so the
 * next start gives it again. */
static void test_undelivered_start(void) {
    kestrin_options options = options_for("undelivered");
    kestrin_start_result result;
    int calls = 0;

    begin_case("undelivered start");
    options.deliver = refuse_delivery;
    options.deliver_context = &calls;
    result.product_launch_type = -7;
    /* The start itself is decided and handed to deliver; the callback's nonzero return is what
       turns it into KESTRIN_CALLBACK_FAILED. */
    CHECK(start(&options, "Editor", &kVersion142, &result) == KESTRIN_CALLBACK_FAILED);
    CHECK(calls == 1);
    CHECK(result.product_launch_type == 0); /* as start() left it */
    CHECK(strstr(kestrin_last_error(), "nothing of the start was recorded") != NULL);
    /* The same call once more: it has to reach deliver again with the just installed type, so the
       count goes from 1 to 2. */
    CHECK(start(&options, "Editor", &kVersion142, &result) == KESTRIN_CALLBACK_FAILED);
    CHECK(calls == 2);
    options.deliver = NULL;
    CHECK(start(&options, "Editor", &kVersion142, &result) == KESTRIN_OK);
    /* With deliver removed the start goes through and is still the very first, so neither of the
       two refused starts left a trace in the store. */
    CHECK(is(&result, KESTRIN_JUST_INSTALLED, KESTRIN_JUST_INSTALLED, 1, 1));
}

/* Carries the inner start's options into start_again and its outcome back out. The outer
   kestrin_start hands it through as deliver_context, and the test reads it once that call has
   returned. */
struct nested {
    kestrin_options options;
    kestrin_status status;
    /* A copy, because the outer start succeeds afterwards and a successful call leaves the
       library's message empty. */
    char message[256];
    double seconds;
};

/* Another start of the same product while this one holds its turn. */
static int32_t KESTRIN_CALL start_again(void* context, const kestrin_start_result* result) {
    struct nested* nested = context;
    kestrin_start_result inner;
    /* time() counts whole seconds, which is fine enough here: the test has to tell a refusal at
       once from a wait of ten seconds. */
    time_t began = time(NULL);
    (void)result;
    nested->status = start(&nested->options, "Other", &kVersion142, &inner);
    nested->seconds = difftime(time(NULL), began);
    snprintf(nested->message, sizeof nested->message, "%s", kestrin_last_error());
    /* Zero accepts the delivery whatever became of the inner start, so the outer start is recorded
       and the test can check that it was kept. */
    return 0;
}

/* Goes through the refusals by status: bad arguments, null arguments, a start nested in another
   and a store that cannot be used. The nested case runs on the same store as the bad arguments,
   and it checks the store afterwards for what was recorded. */
static void test_statuses(void) {
    kestrin_options options = options_for("statuses");
    kestrin_start_result result;
    /* One more than the four components that the struct can hold. The call must refuse the count
       instead of reading a fifth number. */
    kestrin_version five = {{1, 2, 3, 4}, 5};
    kestrin_version none = {{1, 2, 3, 4}, 0};
    struct nested nested;

    begin_case("bad arguments");
    CHECK(start(&options, "", &kVersion142, &result) == KESTRIN_BAD_ARGUMENT);
    CHECK(start(&options, "\xff\xfe", &kVersion142, &result) == KESTRIN_BAD_ARGUMENT);
    /* Calls kestrin_start directly, because strlen in start() would stop at the NUL and pass the
       valid name "a". The size 3 makes the NUL part of the name. */
    CHECK(kestrin_start(&options, "a\0b", 3, &kVersion142, &result) == KESTRIN_BAD_ARGUMENT);
    CHECK(start(&options, "Editor", &five, &result) == KESTRIN_BAD_ARGUMENT);
    CHECK(strstr(kestrin_last_error(), "1 to 4 components, not 5") != NULL);
    CHECK(start(&options, "Editor", &none, &result) == KESTRIN_BAD_ARGUMENT);
    CHECK(strstr(kestrin_last_error(), "1 to 4 components, not 0") != NULL);
    /* The result was zeroed and sized by the start before; only its size is made one byte too
       small. start() would set it right again, hence the direct call. */
    result.size = sizeof result - 1;
    CHECK(kestrin_start(&options, "Editor", 6, &kVersion142, &result) == KESTRIN_BAD_ARGUMENT);
    options.product = "../elsewhere";
    options.product_size = strlen(options.product);
    CHECK(start(&options, "Editor", &kVersion142, &result) == KESTRIN_BAD_ARGUMENT);
    /* The pointer still leads to a text, but a size of 0 makes the name empty. The size counts,
       not the NUL. */
    options.product_size = 0;
    CHECK(start(&options, "Editor", &kVersion142, &result) == KESTRIN_BAD_ARGUMENT);
    /* A missing struct has a status of its own, apart from KESTRIN_BAD_ARGUMENT for a struct whose
       content is wrong. */
    CHECK(kestrin_start(NULL, "Editor", 6, &kVersion142, &result) == KESTRIN_NULL_ARGUMENT);
    CHECK(kestrin_install(NULL, NULL, 0) == KESTRIN_NULL_ARGUMENT);

    begin_case("a start nested in deliver is refused at once");
    options = options_for("statuses");
    memset(&nested, 0, sizeof nested);
    /* The same store as the outer start, so that the inner one meets the transaction that is open
       while deliver runs. */
    nested.options = options_for("statuses");
    /* Ten seconds, so that a nested start that waited for its turn would take clearly longer than
       the five seconds allowed below. */
    nested.options.busy_timeout_ms = 10000;
    options.deliver = start_again;
    options.deliver_context = &nested;
    /* The outer start succeeds even though the one inside its callback was refused. */
    CHECK(start(&options, "Editor", &kVersion142, &result) == KESTRIN_OK);
    CHECK(nested.status == KESTRIN_NESTED_START);
    CHECK(strstr(nested.message, "already has a transaction open on this store") != NULL);
    /* Well under the busy timeout, which it would have waited out. */
    CHECK(nested.seconds < 5);
    /* The outer start was kept, and the nested one recorded nothing. */
    options.deliver = NULL;
    /* A usual start shows that the outer start of Editor was recorded. */
    CHECK(start(&options, "Editor", &kVersion142, &result) == KESTRIN_OK);
    CHECK(is(&result, KESTRIN_USUAL_LAUNCH, KESTRIN_USUAL_LAUNCH, 0, 0));
    CHECK(start(&options, "Other", &kVersion142, &result) == KESTRIN_OK);
    /* Other is just installed here. Had the nested start been recorded, this would be its second
       start and a usual one. */
    CHECK(is(&result, KESTRIN_USUAL_LAUNCH, KESTRIN_JUST_INSTALLED, 0, 1));

    begin_case("refused store");
#if defined(_WIN32)
    options = options_for("statuses");
    options.store = "HKXX\\Software\\Nowhere";
    options.store_size = strlen(options.store);
    /* A registry root that does not exist is an error in the argument, so the status is
       KESTRIN_BAD_ARGUMENT and not KESTRIN_STORE_REFUSED. */
    CHECK(start(&options, "Editor", &kVersion142, &result) == KESTRIN_BAD_ARGUMENT);
#else
    {
        /* A file that is not a store of ours, where the store should be. */
        FILE* garbage;
        /* Called here for the path that it writes to store, which the next lines use to make the
           folder and the file in it. */
        options = options_for("refused");
        mkdir(store, 0700);
        /* Turns the shared buffer from the store's folder into the path of the file inside it. The
           options must be made anew before the start, or the path would still end in settings.db. */
        strcat(store, "/settings.db");
        garbage = fopen(store, "wb");
        CHECK(garbage != NULL);
        if (garbage) {
            int i;
            /* The file has to have content that is plainly not a store, so it gets 3000 equal
               bytes. */
            for (i = 0; i < 3000; ++i) fputc('g', garbage);
            fclose(garbage);
        }
        options = options_for("refused");
        CHECK(start(&options, "Editor", &kVersion142, &result) == KESTRIN_STORE_REFUSED);
        /* The message opens with the reason, a colon and a space, ten characters in all, and
           further on it names the file that was refused. */
        CHECK(strncmp(kestrin_last_error(), "not ours: ", 10) == 0);
        CHECK(strstr(kestrin_last_error(), "/refused/settings.db") != NULL);
    }
#endif
}

/* ---- The reason of a refused store ---- */

#if !defined(_WIN32)
/* The store or file of each case, made by its setup. */
static char refused_at[600];

/* A file of 3000 bytes that is no store of ours at `path`. */
static void write_garbage(const char* path) {
    /* Mode "wb" empties a file that is already there, so repeated calls with one path leave the
       same 3000 bytes each time. */
    FILE* garbage = fopen(path, "wb");
    CHECK(garbage != NULL);
    if (garbage) {
        int i;
        for (i = 0; i < 3000; ++i) fputc('g', garbage);
        fclose(garbage);
    }
}

/* Makes a store folder whose settings.db is garbage, then starts on it. It serves twice: as a row
   of the table, and before every row as the refusal whose reason must not linger. It must
   therefore give the same answer however often it is called. */
static kestrin_status start_on_garbage(void) {
    kestrin_options options = options_for("reason-garbage");
    kestrin_start_result result;
    /* The folder is there from the second call on and mkdir then fails, which changes nothing for
       this case; write_garbage checks that the file can be written. */
    mkdir(store, 0700);
    /* refused_at is larger than store, so the added name fits even after the longest path: 511
       characters, 12 for "/settings.db" and the NUL make 524 of 600 bytes. */
    snprintf(refused_at, sizeof refused_at, "%s/settings.db", store);
    write_garbage(refused_at);
    return start(&options, "Editor", &kVersion142, &result);
}

/* Puts a file where the backup should go and then asks for the backup. The refusal must come from
   the file in the way, so the store itself has to be a good one. */
static kestrin_status back_up_over_a_file(void) {
    kestrin_options options = options_for("reason-backup");
    kestrin_start_result result;
    snprintf(refused_at, sizeof refused_at, "%s/reason-taken.db", stores_at);
    write_garbage(refused_at);
    /* Makes the store first. Without it the backup would be refused because there is no store,
       which is the reason that the next case is about. */
    CHECK(start(&options, "Editor", &kVersion142, &result) == KESTRIN_OK);
    return kestrin_backup(&options, refused_at, strlen(refused_at));
}

/* Makes no start on its store, so there is nothing to copy. The target's path is free as well,
   which leaves the missing store as the only reason to refuse. */
static kestrin_status back_up_a_missing_store(void) {
    kestrin_options options = options_for("reason-missing");
    snprintf(refused_at, sizeof refused_at, "%s/reason-missing.db", stores_at);
    return kestrin_backup(&options, refused_at, strlen(refused_at));
}

/* The source is a garbage file next to the stores, reason-garbage.db, and not the reason-garbage
   folder of start_on_garbage. */
static kestrin_status restore_from_garbage(void) {
    kestrin_options options = options_for("reason-restore");
    snprintf(refused_at, sizeof refused_at, "%s/reason-garbage.db", stores_at);
    write_garbage(refused_at);
    return kestrin_restore(&options, refused_at, strlen(refused_at));
}
#endif

/* A failure that is no refusal of a store: the status is KESTRIN_BAD_ARGUMENT and the reason must
   be empty, although there is a message. */
static kestrin_status start_with_a_bad_name(void) {
    kestrin_options options = options_for("reason-name");
    kestrin_start_result result;
    return start(&options, "", &kVersion142, &result);
}

/* A success, after which no reason may be left from the refusal that ran before it. */
static kestrin_status start_as_usual(void) {
    kestrin_options options = options_for("reason-usual");
    kestrin_start_result result;
    return start(&options, "Editor", &kVersion142, &result);
}

/* One outcome to check: call sets up its own files and returns the status of the library call
   under test, whose error texts the loop then reads. So call must make no further library call
   after that one. */
struct reason_case {
    const char* name;
    kestrin_status (*call)(void);
    kestrin_status status;
    /* The exact words that kestrin_last_error_reason must give; "" stands for an outcome that has
       no reason. */
    const char* reason;
};

/* kestrin_last_error_reason gives a refusal's reason alone, the same words
 * that the message begins with, and "" after every other outcome, so that
 * no reason is left over from an earlier call. */
static void test_refusal_reasons(void) {
    /* The refusals need files where a store should be, so on Windows only the last two rows
       remain. */
    static const struct reason_case cases[] = {
#if !defined(_WIN32)
        {"a store that is not ours", start_on_garbage, KESTRIN_STORE_REFUSED, "not ours"},
        {"a backup over a file", back_up_over_a_file, KESTRIN_STORE_REFUSED, "refused for safety"},
        {"a backup of a store that is missing", back_up_a_missing_store, KESTRIN_STORE_REFUSED,
         "not found"},
        {"a restore from a file that is no store", restore_from_garbage, KESTRIN_STORE_REFUSED,
         "not ours"},
#endif
        {"a name that breaks its rule", start_with_a_bad_name, KESTRIN_BAD_ARGUMENT, ""},
        {"a start that succeeds", start_as_usual, KESTRIN_OK, ""},
    };
    size_t i;
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        kestrin_status status;
        begin_case(cases[i].name);
#if !defined(_WIN32)
        /* A refusal first, whose reason the case's call must replace. */
        CHECK(start_on_garbage() == KESTRIN_STORE_REFUSED);
        CHECK(strcmp(kestrin_last_error_reason(), "not ours") == 0);
#endif
        status = cases[i].call();
        CHECK(status == cases[i].status);
        CHECK(strcmp(kestrin_last_error_reason(), cases[i].reason) == 0);
        /* With a reason, the message must be that reason followed by a colon: for "not ours" the
           first eight characters match and the one at index 8 is ':'. */
        if (*cases[i].reason) {
            CHECK(strncmp(kestrin_last_error(), cases[i].reason, strlen(cases[i].reason)) == 0);
            CHECK(kestrin_last_error()[strlen(cases[i].reason)] == ':');
        }
        /* Reading it changes nothing; the next call clears it. */
        CHECK(strcmp(kestrin_last_error_reason(), cases[i].reason) == 0);
        /* A call that only looks up a text and still clears the reason, so a host must read the
           reason before it makes any other call of this kind. */
        kestrin_launch_type_text(KESTRIN_UPDATED);
        CHECK(strcmp(kestrin_last_error_reason(), "") == 0);
    }
}

/* ---- The default store's rule ---- */

/* The rule's words name where a start with no store puts the product's
 * store: the first form, with $XDG_STATE_HOME set and PRODUCT replaced by
 * the product's name, is the folder that the start made. */
static void test_default_store_rule(void) {
    const char* rule = kestrin_default_store_rule();
    begin_case("the default store's rule");
    CHECK(rule != NULL && strstr(rule, "PRODUCT") != NULL);
    /* A second call gives the same address, not merely equal words, so the rule is not a new copy
       for each caller. */
    CHECK(kestrin_default_store_rule() == rule);
#if defined(_WIN32)
    CHECK(strncmp(rule, "HKCU\\", 5) == 0);
    /* The rule has to end in a backslash and PRODUCT, eight characters in all, so the product's
       name is the last part of the key. */
    CHECK(strcmp(rule + strlen(rule) - 8, "\\PRODUCT") == 0);
#else
    {
        static const char state_variable[] = "$XDG_STATE_HOME";
        const char* product = strstr(rule, "PRODUCT");
        char state[512];
        char folder[1024];
        struct stat info;
        kestrin_options options = options_of("Rule Test", "");
        kestrin_start_result result;
        CHECK(strncmp(rule, state_variable, strlen(state_variable)) == 0);
        snprintf(state, sizeof state, "%s/rule-state", stores_at);
        mkdir(state, 0700);
        /* Set just for the one start and removed right after it, so that the later tests run
           without it. The folder lies under the program's argument, which keeps the user's own
           state folder out of the test. */
        setenv("XDG_STATE_HOME", state, 1);
        CHECK(start(&options, "Editor", &kVersion142, &result) == KESTRIN_OK);
        unsetenv("XDG_STATE_HOME");
        /* Builds the expected path from the rule itself. The precision is the length of the text
           between the variable and PRODUCT: a rule "$XDG_STATE_HOME/x/PRODUCT" would have PRODUCT
           at index 18, minus the 15 characters of the variable leaves 3, so "/x/" is copied,
           followed by the product's name and the store's file. */
        snprintf(folder, sizeof folder, "%s%.*s%s%s", state,
                 (int)(product - rule - strlen(state_variable)), rule + strlen(state_variable),
                 "Rule Test", "/settings.db");
        /* The file exists only if the start followed the same rule that the text describes. */
        CHECK(stat(folder, &info) == 0);
    }
#endif
}

/* ---- The sizes that a host sets ---- */

static int32_t KESTRIN_CALL count_delivery(void* context, const kestrin_start_result* result) {
    (void)result;
    ++*(int*)context;
    return 0;
}

/* The fields of kestrin_start_result before its launch facts alone: a size
 * that no host's struct has. */
struct start_result_without_facts {
    /* The fields repeat the head of kestrin_start_result in order and type, so that the offsets
       agree. A change to that part of the public struct has to be made here too. */
    size_t size;
    int32_t product_launch_type;
    int32_t application_launch_type;
    int32_t first_product_launch;
    int32_t first_application_launch;
    char previous_product_version[KESTRIN_VERSION_TEXT_SIZE];
    char previous_application_version[KESTRIN_VERSION_TEXT_SIZE];
};

/* A struct of a newer host, longer than this header's. */
struct longer_options {
    kestrin_options options;
    /* Bytes that this header knows nothing about. They give the size that a host built with later
       fields would pass. */
    char later_fields[32];
};
/* For the result the longer size goes in and the library's own size comes back, which tells the
   newer host how much was filled. */
struct longer_result {
    kestrin_start_result result;
    char later_fields[32];
};

/* One pair of sizes as a host might set them, with the expected outcome. In most rows one of the
   two is this header's size, so that a refusal can be traced to the other. */
struct size_case {
    const char* name;
    size_t options_size;
    size_t result_size;
    int accepted;
    int delivers;  /* accepted: whether deliver is called */
    size_t filled; /* accepted: the size that the library sets */
};

/* A size that ends at a group's end, or in the padding after it, is an older
 * (or newer) host's struct and works; one that ends inside a group is
 * refused and records nothing. */
static void test_struct_sizes(void) {
    /* The end of the last field before deliver. Alignment may put padding between this and
       deliver, so first_end and deliver_at are separate rows; where there is no padding they are
       the same number. */
    const size_t first_end = offsetof(kestrin_options, busy_timeout_ms) + sizeof(uint32_t);
    const size_t deliver_at = offsetof(kestrin_options, deliver);
    /* deliver and its context form one group, as do installation_file and its size, and log and
       its context. A size may end between groups but not inside one. */
    const size_t deliver_end = offsetof(kestrin_options, deliver_context) + sizeof(void*);
    const size_t file_at = offsetof(kestrin_options, installation_file);
    const size_t file_end = offsetof(kestrin_options, installation_file_size) + sizeof(size_t);
    const size_t log_at = offsetof(kestrin_options, log);
    const size_t log_end = offsetof(kestrin_options, log_context) + sizeof(void*);
    const size_t whole_result = sizeof(kestrin_start_result);
    const size_t without_facts = sizeof(struct start_result_without_facts);
    const size_t facts_at = offsetof(kestrin_start_result, product_launch_count);
    /* The 4 is the size of the last fact. Depending on the platform's alignment the struct may end
       here or have padding after it, and the row that uses this value works out its own
       expectation from that. */
    const size_t facts_end = offsetof(kestrin_start_result, installation_record_source) + 4;
    /* The values are name, options size, result size, accepted, delivers and filled; refused rows
       end in zeros. In the rows that end at first_end or deliver_at the start succeeds but deliver
       is not called: the pointer is there in memory, yet the size says that the host's struct has
       no such field. */
    const struct size_case cases[] = {
        {"options: the whole struct", sizeof(kestrin_options), whole_result, 1, 1, whole_result},
        {"options: a newer host's longer struct", sizeof(struct longer_options), whole_result, 1, 1,
         whole_result},
        {"options: an older host's, up to busy_timeout_ms", first_end, whole_result, 1, 0,
         whole_result},
        {"options: an older host's, with the padding before deliver", deliver_at, whole_result, 1,
         0, whole_result},
        {"options: an older host's, up to deliver_context", deliver_end, whole_result, 1, 1,
         whole_result},
        {"options: one byte into deliver", deliver_at + 1, whole_result, 0, 0, 0},
        {"options: deliver without deliver_context", offsetof(kestrin_options, deliver_context),
         whole_result, 0, 0, 0},
        {"options: one byte into installation_file", file_at + 1, whole_result, 0, 0, 0},
        {"options: installation_file without its size",
         offsetof(kestrin_options, installation_file_size), whole_result, 0, 0, 0},
        {"options: one byte short of deliver_context's end", deliver_end - 1, whole_result, 0, 0,
         0},
        {"options: an older host's, up to installation_file_size", file_end, whole_result, 1, 1,
         whole_result},
        {"options: one byte into log", log_at + 1, whole_result, 0, 0, 0},
        {"options: log without log_context", offsetof(kestrin_options, log_context), whole_result,
         0, 0, 0},
        {"options: one byte short of installation_file's end", file_end - 1, whole_result, 0, 0, 0},
        {"options: one byte short of the whole struct", log_end - 1, whole_result, 0, 0, 0},
        {"options: one byte short of busy_timeout_ms", first_end - 1, whole_result, 0, 0, 0},
        {"options: no fields", 0, whole_result, 0, 0, 0},
        {"result: a newer host's longer struct", sizeof(kestrin_options),
         sizeof(struct longer_result), 1, 1, whole_result},
        {"result: without the launch facts", sizeof(kestrin_options), without_facts, 0, 0, 0},
        {"result: up to the launch facts, their padding included", sizeof(kestrin_options),
         facts_at, 0, 0, 0},
        {"result: one byte into the launch facts", sizeof(kestrin_options), facts_at + 1, 0, 0, 0},
        {"result: all but the record's source", sizeof(kestrin_options),
         offsetof(kestrin_start_result, installation_record_source), 0, 0, 0},
        {"result: the launch facts without the padding after them", sizeof(kestrin_options),
         facts_end, facts_end == whole_result, facts_end == whole_result, whole_result},
        {"result: one byte short of the whole struct", sizeof(kestrin_options), whole_result - 1, 0,
         0, 0},
        {"result: without the application's previous version", sizeof(kestrin_options),
         offsetof(kestrin_start_result, previous_application_version), 0, 0, 0},
        {"result: the size field alone", sizeof(kestrin_options), sizeof(size_t), 0, 0, 0},
    };
    size_t i;
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const struct size_case* row = &cases[i];
        char name[32];
        struct longer_options options;
        struct longer_result result;
        kestrin_start_result usual;
        kestrin_status status;
        int calls = 0;

        begin_case(row->name);
        /* A store for each row, size-0, size-1 and so on, since the check at the end of a row
           depends on what this row alone recorded. */
        snprintf(name, sizeof name, "size-%u", (unsigned)i);
        memset(&options, 0, sizeof options);
        options.options = options_for(name);
        /* Must follow options_for, whose result replaces the whole struct together with its size. */
        options.options.size = row->options_size;
        /* Set in every row, also where the size leaves the field out. The call count then shows
           whether the library kept to the size or read beyond it. */
        options.options.deliver = count_delivery;
        options.options.deliver_context = &calls;
        memset(&result, 0, sizeof result);
        result.result.size = row->result_size;
        /* Called directly, because start() would replace the size under test with the usual one. */
        status = kestrin_start(&options.options, "Editor", 6, &kVersion142, &result.result);
        if (row->accepted) {
            CHECK(status == KESTRIN_OK);
            CHECK(calls == row->delivers);
            /* For the longer result the size comes back smaller than it went in: the library sets
               what it really filled. */
            CHECK(result.result.size == row->filled);
            CHECK(result.result.product_launch_type == KESTRIN_JUST_INSTALLED);
        } else {
            CHECK(status == KESTRIN_BAD_ARGUMENT);
            CHECK(calls == 0);
            CHECK(strstr(kestrin_last_error(), "set it to sizeof") != NULL);
            /* Still the zero from the memset, so a refused call has not begun to fill the result. */
            CHECK(result.result.product_launch_type == 0);
        }
        /* What the call recorded shows in the next start's answer. */
        options.options = options_for(name);
        /* A start with ordinary sizes on the same store. It is a usual one if the row's call was
           recorded and the first one if it was refused. */
        CHECK(start(&options.options, "Editor", &kVersion142, &usual) == KESTRIN_OK);
        if (row->accepted) {
            CHECK(is(&usual, KESTRIN_USUAL_LAUNCH, KESTRIN_USUAL_LAUNCH, 0, 0));
        } else {
            CHECK(is(&usual, KESTRIN_JUST_INSTALLED, KESTRIN_JUST_INSTALLED, 1, 1));
        }
    }

    begin_case("the message names the size and what to set it to");
    {
        kestrin_options options = options_for("size-message");
        kestrin_start_result result;
        char expected[128];
        /* The size ends right after deliver, so that pointer is covered and its context is not.
           The message has to name both the number and the group that is cut. */
        options.size = offsetof(kestrin_options, deliver_context);
        CHECK(start(&options, "Editor", &kVersion142, &result) == KESTRIN_BAD_ARGUMENT);
        snprintf(expected, sizeof expected,
                 "options->size is %u, which covers only part of deliver", (unsigned)options.size);
        CHECK(strstr(kestrin_last_error(), expected) != NULL);
        snprintf(expected, sizeof expected, "(%u bytes here)", (unsigned)sizeof(kestrin_options));
        CHECK(strstr(kestrin_last_error(), expected) != NULL);
        /* The same cut size is refused by kestrin_install too, so the check belongs to the options
           and not to the start alone. */
        CHECK(kestrin_install(&options, NULL, 0) == KESTRIN_BAD_ARGUMENT);
    }
}

/* A text field that ends with its NUL. */
#define HAS_NUL(field) (memchr((field), '\0', sizeof(field)) != NULL)

/* The launch facts of a result are well formed, whatever they say. */
static void check_facts_are_well_formed(const kestrin_start_result* result) {
    uint32_t i;
    CHECK(HAS_NUL(result->first_product_launch_time));
    CHECK(HAS_NUL(result->first_application_launch_time));
    CHECK(HAS_NUL(result->previous_product_launch_time));
    CHECK(HAS_NUL(result->previous_application_launch_time));
    CHECK(HAS_NUL(result->first_product_version));
    CHECK(HAS_NUL(result->first_application_version));
    CHECK(HAS_NUL(result->installation_record));
    CHECK(result->product_version_history_count <= KESTRIN_VERSION_HISTORY_SIZE);
    /* The second condition keeps the loop inside the array even if the count just checked was too
       large. */
    for (i = 0; i < result->product_version_history_count && i < KESTRIN_VERSION_HISTORY_SIZE;
         ++i) {
        CHECK(HAS_NUL(result->product_version_history[i]));
    }
    CHECK(result->first_launch_of_this_version == 0 || result->first_launch_of_this_version == 1);
    CHECK(result->downgrade == 0 || result->downgrade == 1);
    /* Compares by number, so it relies on KESTRIN_RECORD_NONE being the lowest source and
       KESTRIN_RECORD_FILE the highest. A new source outside that range would need this check
       changed. */
    CHECK(result->installation_record_source >= KESTRIN_RECORD_NONE &&
          result->installation_record_source <= KESTRIN_RECORD_FILE);
}

static int32_t KESTRIN_CALL keep_delivery(void* context, const kestrin_start_result* result) {
    /* Copies the bytes, padding included, since the test compares the two structs with memcmp. An
       assignment would not have to keep the padding. context must point to a whole
       kestrin_start_result. */
    memcpy(context, result, sizeof *result);
    return 0;
}

/* The host gets what deliver was handed, every launch fact included. */
static void test_the_launch_facts_reach_the_host(void) {
    kestrin_options options = options_for("facts");
    kestrin_start_result delivered;
    kestrin_start_result result;

    begin_case("the launch facts reach the host as deliver saw them");
    options.deliver = keep_delivery;
    options.deliver_context = &delivered;
    CHECK(start(&options, "Editor", &kVersion142, &result) == KESTRIN_OK);
    /* Compares everything at once, so a field added to the struct later is covered without a
       change here. */
    CHECK(memcmp(&delivered, &result, sizeof result) == 0);
    check_facts_are_well_formed(&result);
    CHECK(start(&options, "Editor", &kVersion150, &result) == KESTRIN_OK);
    CHECK(memcmp(&delivered, &result, sizeof result) == 0);
    check_facts_are_well_formed(&result);
    /* Both counts include the start that reports them: this is the second start, and it says 2. */
    CHECK(result.product_launch_count == 2 && result.application_launch_count == 2);
    CHECK(strcmp(result.first_product_version, "1.4.2") == 0);
    /* The history runs from the oldest version to the newest and already contains the version of
       this start. */
    CHECK(result.product_version_history_count == 2);
    CHECK(strcmp(result.product_version_history[0], "1.4.2") == 0);
    CHECK(strcmp(result.product_version_history[1], "1.5.0") == 0);
    CHECK(result.first_launch_of_this_version == 1 && result.downgrade == 0);
    CHECK(strcmp(result.previous_product_launch_time, "") != 0);
    /* The test neither recorded an installation nor named an installation file, so there is no
       source for a record. */
    CHECK(result.installation_record_source == KESTRIN_RECORD_NONE);
}

/* A struct that ends before the launch facts is no host's: kestrin_start
 * refuses it, writes no byte of it or around it, and records nothing, and
 * kestrin_start_json refuses it too. */
static void test_a_result_without_the_launch_facts(void) {
    struct {
        unsigned char before[32];
        struct start_result_without_facts result;
        /* As long as a whole result, so that a call which filled the full struct in spite of the
           size would write into this array, where the test can see it, and not past the object. */
        unsigned char after[sizeof(kestrin_start_result)];
    } guarded;
    kestrin_options options = options_for("without-facts");
    kestrin_start_result whole;
    char line[KESTRIN_START_JSON_SIZE];
    char expected[128];
    size_t i;
    int untouched = 1;

    begin_case("a result of the size without the launch facts, inside guard bytes");
    /* Records 1.4.2 with a proper result first. The refused call below uses 1.5.0, so it would use
       up the update if it were recorded. */
    CHECK(start(&options, "Editor", &kVersion142, &whole) == KESTRIN_OK);
    memset(&guarded, 0xA5, sizeof guarded);
    /* The pattern goes in first and the size afterwards; the size is the one value in the struct
       that differs from the pattern. */
    guarded.result.size = sizeof guarded.result;
    CHECK(kestrin_start(&options, "Editor", 6, &kVersion150,
                        (kestrin_start_result*)(void*)&guarded.result) == KESTRIN_BAD_ARGUMENT);
    snprintf(expected, sizeof expected,
             "kestrin_start: result->size is %u, which covers only part of kestrin_start_result",
             (unsigned)sizeof guarded.result);
    CHECK(strstr(kestrin_last_error(), expected) != NULL);
    CHECK(guarded.result.size == sizeof guarded.result);
    for (i = 0; i < sizeof guarded.before; ++i) untouched &= guarded.before[i] == 0xA5;
    /* Begins behind the size field, which holds a number and is compared on its own above. The
       padding, if there is any, is checked as well. */
    for (i = sizeof guarded.result.size; i < sizeof guarded.result; ++i) {
        untouched &= ((const unsigned char*)&guarded.result)[i] == 0xA5;
    }
    for (i = 0; i < sizeof guarded.after; ++i) untouched &= guarded.after[i] == 0xA5;
    CHECK(untouched);
    /* The update was not recorded: the next start is still one. */
    CHECK(start(&options, "Editor", &kVersion150, &whole) == KESTRIN_OK);
    CHECK(is(&whole, KESTRIN_UPDATED, KESTRIN_UPDATED, 1, 1));

    begin_case("kestrin_start_json refuses a result of that size");
    /* The result is the good one from the start above and only its size is set back, so nothing
       but the size can be the reason for the refusal. */
    whole.size = sizeof(struct start_result_without_facts);
    memset(line, 'x', sizeof line);
    CHECK(kestrin_start_json(&whole, line, sizeof line, NULL) == KESTRIN_BAD_ARGUMENT);
    CHECK(strstr(kestrin_last_error(), "kestrin_start_json: result->size") != NULL);
    CHECK(line[0] == 'x');
}

/* The installation's file is a path, passed as pointer and size. */
static void test_the_installation_file(void) {
    kestrin_options options = options_for("file");
    kestrin_start_result result;

    begin_case("an installation file");
    /* The running program's own file stands in for a file of an installation, because it needs no
       setup and does not change between the starts. */
    options.installation_file = program_file;
    options.installation_file_size = strlen(program_file);
    CHECK(start(&options, "Editor", &kVersion142, &result) == KESTRIN_OK);
    CHECK(is(&result, KESTRIN_JUST_INSTALLED, KESTRIN_JUST_INSTALLED, 1, 1));
    check_facts_are_well_formed(&result);
    /* With no record in the store, the file's identity is the record. */
    CHECK(result.installation_record_source == KESTRIN_RECORD_FILE);
    CHECK(strncmp(result.installation_record, "file:", 5) == 0);

    begin_case("an installation file that no path can be");
    options = options_for("file");
    options.installation_file = NULL;
    /* Null with a size above 0 is a null argument. The same 3 serves the next case, where it makes
       the NUL in the middle of "a\0b" part of the path. */
    options.installation_file_size = 3;
    CHECK(start(&options, "Editor", &kVersion142, &result) == KESTRIN_NULL_ARGUMENT);
    CHECK(strstr(kestrin_last_error(), "installation_file is null") != NULL);
    options.installation_file = "a\0b";
    CHECK(start(&options, "Editor", &kVersion142, &result) == KESTRIN_BAD_ARGUMENT);
    CHECK(strstr(kestrin_last_error(), "installation file must be a path without NUL") != NULL);
    /* Neither was recorded: the same file answers a usual second start. */
    options = options_for("file");
    options.installation_file = program_file;
    options.installation_file_size = strlen(program_file);
    CHECK(start(&options, "Editor", &kVersion142, &result) == KESTRIN_OK);
    CHECK(is(&result, KESTRIN_USUAL_LAUNCH, KESTRIN_USUAL_LAUNCH, 0, 0));
    /* The counts are 2 and not 4, so the two refused calls in between were not counted. */
    CHECK(result.product_launch_count == 2 && result.application_launch_count == 2);
    CHECK(result.installation_record_source == KESTRIN_RECORD_FILE);
}

/* The counts go back to zero; everything that decides a start is kept. */
static void test_reset_launch_counts(void) {
    kestrin_options options = options_for("reset");
    kestrin_start_result result;

    begin_case("reset keeps what decides the next start");
    CHECK(kestrin_install(&options, "2026-12-01T09:30:00Z", 20) == KESTRIN_OK);
    CHECK(start(&options, "Editor", &kVersion142, &result) == KESTRIN_OK);
    CHECK(start(&options, "Viewer", &kVersion142, &result) == KESTRIN_OK);
    /* By now the product has two starts and each application has one; the reset concerns the
       product and both applications together. */
    CHECK(kestrin_reset_launch_counts(&options) == KESTRIN_OK);
    CHECK(strcmp(kestrin_last_error(), "") == 0);
    CHECK(start(&options, "Editor", &kVersion142, &result) == KESTRIN_OK);
    CHECK(is(&result, KESTRIN_USUAL_LAUNCH, KESTRIN_USUAL_LAUNCH, 0, 0));
    CHECK(strcmp(result.previous_product_version, "1.4.2") == 0);
    check_facts_are_well_formed(&result);
    /* The counts start again at this start; the rest of the facts stay. */
    CHECK(result.product_launch_count == 1 && result.application_launch_count == 1);
    CHECK(strcmp(result.first_product_version, "1.4.2") == 0);
    CHECK(strcmp(result.first_product_launch_time, "") != 0);
    CHECK(strcmp(result.installation_record, "2026-12-01T09:30:00Z") == 0);
    CHECK(result.installation_record_source == KESTRIN_RECORD_USER);
    CHECK(start(&options, "Viewer", &kVersion150, &result) == KESTRIN_OK);
    CHECK(is(&result, KESTRIN_UPDATED, KESTRIN_UPDATED, 1, 1));
    /* The product has counted Editor's start and this one since the reset, while for Viewer this
       is the first since then. */
    CHECK(result.product_launch_count == 2 && result.application_launch_count == 1);
    CHECK(result.product_version_history_count == 2);

    begin_case("reset of a store that is not there makes it");
    options = options_for("reset-new");
    /* The reset succeeds on a store that did not exist, and it does not count as a start: the one
       after it is still the product's first. */
    CHECK(kestrin_reset_launch_counts(&options) == KESTRIN_OK);
    CHECK(start(&options, "Editor", &kVersion142, &result) == KESTRIN_OK);
    CHECK(is(&result, KESTRIN_JUST_INSTALLED, KESTRIN_JUST_INSTALLED, 1, 1));

    begin_case("bad arguments of kestrin_reset_launch_counts");
    CHECK(kestrin_reset_launch_counts(NULL) == KESTRIN_NULL_ARGUMENT);
    options.product = "../elsewhere";
    options.product_size = strlen(options.product);
    CHECK(kestrin_reset_launch_counts(&options) == KESTRIN_BAD_ARGUMENT);
    options = options_for("reset");
    /* One byte into deliver, a cut inside a group. The options are made anew first, so that the
       size is the only thing wrong with them. */
    options.size = offsetof(kestrin_options, deliver) + 1;
    CHECK(kestrin_reset_launch_counts(&options) == KESTRIN_BAD_ARGUMENT);
}

/* Checks the arguments first, then the copy itself where the platform has one. The registry store
   answers that it has none and must be unchanged by the attempts. */
static void test_backup_and_restore(void) {
    kestrin_options options = options_for("copied");
    kestrin_start_result result;
    char file[600];
#if defined(_WIN32)
    snprintf(file, sizeof file, "%s\\copied.db", stores_at);
#else
    snprintf(file, sizeof file, "%s/copied.db", stores_at);
#endif

    begin_case("bad arguments of kestrin_backup and kestrin_restore");
    CHECK(kestrin_backup(NULL, file, strlen(file)) == KESTRIN_NULL_ARGUMENT);
    CHECK(kestrin_backup(&options, NULL, 0) == KESTRIN_NULL_ARGUMENT);
    /* A path of size 0 is a bad argument, while the null path above is a null argument even though
       its size is 0 too. */
    CHECK(kestrin_restore(&options, file, 0) == KESTRIN_BAD_ARGUMENT);
    CHECK(kestrin_restore(&options, "a\0b", 3) == KESTRIN_BAD_ARGUMENT);

#if defined(_WIN32)
    begin_case("the registry store has no backup nor restore");
    CHECK(start(&options, "Editor", &kVersion142, &result) == KESTRIN_OK);
    CHECK(kestrin_backup(&options, file, strlen(file)) == KESTRIN_UNSUPPORTED);
    CHECK(strstr(kestrin_last_error(), "not supported") != NULL);
    CHECK(kestrin_restore(&options, file, strlen(file)) == KESTRIN_UNSUPPORTED);
    CHECK(start(&options, "Editor", &kVersion142, &result) == KESTRIN_OK);
    CHECK(is(&result, KESTRIN_USUAL_LAUNCH, KESTRIN_USUAL_LAUNCH, 0, 0));
#else
    begin_case("a restore brings back what the backup held");
    CHECK(start(&options, "Editor", &kVersion142, &result) == KESTRIN_OK);
    CHECK(start(&options, "Editor", &kVersion142, &result) == KESTRIN_OK);
    /* The copy is made after two starts with 1.4.2, which is the state that the restore must bring
       back. */
    CHECK(kestrin_backup(&options, file, strlen(file)) == KESTRIN_OK);
    CHECK(strcmp(kestrin_last_error(), "") == 0);
    CHECK(start(&options, "Editor", &kVersion150, &result) == KESTRIN_OK);
    CHECK(is(&result, KESTRIN_UPDATED, KESTRIN_UPDATED, 1, 1));
    CHECK(kestrin_restore(&options, file, strlen(file)) == KESTRIN_OK);
    /* Without the restore the store would hold 1.5.0 from the start above. The usual answer and
       the count of 3, two from the backup and this one, show that the later start is gone. */
    CHECK(start(&options, "Editor", &kVersion142, &result) == KESTRIN_OK);
    CHECK(is(&result, KESTRIN_USUAL_LAUNCH, KESTRIN_USUAL_LAUNCH, 0, 0));
    CHECK(result.product_launch_count == 3);

    begin_case("a backup never replaces a file, and a restore takes only a store");
    /* The file is still there from the backup above, and that alone is the reason for the refusal. */
    CHECK(kestrin_backup(&options, file, strlen(file)) == KESTRIN_STORE_REFUSED);
    CHECK(strstr(kestrin_last_error(), "refused for safety") != NULL);
    CHECK(kestrin_restore(&options, program_file, strlen(program_file)) == KESTRIN_STORE_REFUSED);
    CHECK(start(&options, "Editor", &kVersion142, &result) == KESTRIN_OK);
    CHECK(is(&result, KESTRIN_USUAL_LAUNCH, KESTRIN_USUAL_LAUNCH, 0, 0));
    /* One more than before the refused calls, so neither the refused backup nor the refused
       restore touched the store. */
    CHECK(result.product_launch_count == 4);
#endif
}

/* ---- What the log callback may call ---- */

struct reentry {
    /* How often the callback ran. Its first run makes the calls under test, later runs only count. */
    int records;
    kestrin_options options;
    kestrin_status start_status;
    kestrin_status set_status;
    kestrin_status install_status;
    kestrin_status reset_status;
    /* Copied right after the inner start, because the calls that follow it inside the callback
       replace the library's message. */
    char last_error[256];
    const char* text;
};

/* Tries from inside the callback what a host might try: a start, a change of the callback, an
   installation, a reset and the lookup of a text. It stores the answers in its context and checks
   nothing itself; the test does so after the outer start. */
static void KESTRIN_CALL reenter(void* context, int32_t severity, const char* message,
                                 size_t size) {
    struct reentry* reentry = context;
    kestrin_start_result result;
    (void)severity;
    (void)message;
    (void)size;
    /* Limits the calls to the first record, so that the second start of the test shows plain
       logging with the same callback. */
    if (++reentry->records > 1) return;
    reentry->start_status = start(&reentry->options, "Inner", &kVersion142, &result);
    snprintf(reentry->last_error, sizeof reentry->last_error, "%s", kestrin_last_error());
    reentry->set_status = kestrin_set_log_callback(NULL, NULL);
    reentry->install_status = kestrin_install(&reentry->options, NULL, 0);
    reentry->reset_status = kestrin_reset_launch_counts(&reentry->options);
    reentry->text = kestrin_launch_type_text(KESTRIN_UPDATED);
}

/* The same store is used by the outer and the inner calls, so anything that an inner call recorded
   would show in the last start. */
static void test_log_callback_reentry(void) {
    kestrin_options options = options_for("reentry");
    kestrin_start_result result;
    struct reentry reentry;

    begin_case("calls from inside the log callback");
    memset(&reentry, 0, sizeof reentry);
    reentry.options = options_for("reentry");
    CHECK(kestrin_set_log_callback(reenter, &reentry) == KESTRIN_OK);
    CHECK(start(&options, "Outer", &kVersion142, &result) == KESTRIN_OK);
    /* A start writes one record, and the refused calls inside the callback added none. */
    CHECK(reentry.records == 1);
    CHECK(reentry.start_status == KESTRIN_IN_LOG_CALLBACK);
    CHECK(strstr(reentry.last_error, "log callback") != NULL);
    CHECK(reentry.set_status == KESTRIN_IN_LOG_CALLBACK);
    CHECK(reentry.install_status == KESTRIN_IN_LOG_CALLBACK);
    CHECK(reentry.reset_status == KESTRIN_IN_LOG_CALLBACK);
    /* Looking up a text works inside the callback, unlike the calls that use a store or change the
       callback. */
    CHECK(reentry.text && strcmp(reentry.text, "Updated") == 0);

    begin_case("the callback still set, and removable outside it");
    CHECK(start(&options, "Outer", &kVersion142, &result) == KESTRIN_OK);
    CHECK(reentry.records == 2);
    /* The callback must be removed before this function returns, because its context is a local
       variable and later tests log as well. */
    CHECK(kestrin_set_log_callback(NULL, NULL) == KESTRIN_OK);
    CHECK(start(&options, "Outer", &kVersion142, &result) == KESTRIN_OK);
    CHECK(reentry.records == 2);
    /* Nothing the inner calls tried was recorded. */
    CHECK(start(&options, "Inner", &kVersion142, &result) == KESTRIN_OK);
    /* Inner has no start on record, so its refused start inside the callback left nothing behind.
       The product itself is known from Outer's starts. */
    CHECK(is(&result, KESTRIN_USUAL_LAUNCH, KESTRIN_JUST_INSTALLED, 0, 1));
}

/* The records that one callback got, and what the calls made inside it
 * returned. */
struct records {
    int count;
    /* A counter in spite of its name: it goes up with every record that starts with the expected
       text, so the tests compare it with 1 and 2. */
    int has_the_line;
    /* Written by count_and_start alone; for count_record it stays as the test zeroed it. */
    kestrin_status start_status;
};

static void KESTRIN_CALL count_record(void* context, int32_t severity, const char* message,
                                      size_t size) {
    struct records* records = context;
    static const char line[] = "LaunchTypeProcessor: product launch type = ";
    (void)severity;
    ++records->count;
    /* The message is used by its size and not as a text that ends in a NUL, so the size is checked
       before that many bytes are compared. The 1 taken off is the NUL of line. */
    if (size >= sizeof line - 1 && memcmp(message, line, sizeof line - 1) == 0) {
        ++records->has_the_line;
    }
}

static void KESTRIN_CALL count_and_start(void* context, int32_t severity, const char* message,
                                         size_t size) {
    struct records* records = context;
    /* A store of its own, so the refusal cannot come from the outer start holding this one. It
       also replaces the path in the shared buffer while the outer start is still running. */
    kestrin_options options = options_for("call-log-inner");
    kestrin_start_result result;
    /* Counts first, so the record is registered whatever the inner start does. */
    count_record(context, severity, message, size);
    records->start_status = start(&options, "Inner", &kVersion142, &result);
}

/* A call's own log callback takes its records in place of the process's,
 * on the calling thread, under the same refusals; calls without one keep
 * going to the process's. */
static void test_a_call_s_own_log_callback(void) {
    /* Uses two counters, one for each callback, so that every case can tell not only that a record
       arrived but also which of the two received it. */
    kestrin_options options = options_for("call-log");
    kestrin_start_result result;
    struct records process_wide;
    struct records own;

    memset(&process_wide, 0, sizeof process_wide);
    memset(&own, 0, sizeof own);
    begin_case("a call's own log callback, with no process-wide one");
    options.log = count_record;
    options.log_context = &own;
    CHECK(start(&options, "A", &kVersion142, &result) == KESTRIN_OK);
    CHECK(own.count == 1 && own.has_the_line == 1);

    begin_case("a call's own log callback beside the process-wide one");
    CHECK(kestrin_set_log_callback(count_record, &process_wide) == KESTRIN_OK);
    CHECK(start(&options, "A", &kVersion142, &result) == KESTRIN_OK);
    CHECK(own.count == 2 && own.has_the_line == 2);
    /* The record went to the call's own callback instead of the process's, not to both. */
    CHECK(process_wide.count == 0);
    /* An installation with these options also keeps its records away from the process-wide
       callback. */
    CHECK(kestrin_install(&options, NULL, 0) == KESTRIN_OK);
    CHECK(process_wide.count == 0);

    begin_case("a call without one");
    /* Only the function is cleared and the context stays set. A null log is enough to send the
       record to the process-wide callback. */
    options.log = NULL;
    CHECK(start(&options, "A", &kVersion142, &result) == KESTRIN_OK);
    CHECK(process_wide.count == 1 && process_wide.has_the_line == 1);
    CHECK(own.count == 2);

    begin_case("calls from inside a call's own log callback");
    memset(&own, 0, sizeof own);
    options.log = count_and_start;
    options.log_context = &own;
    CHECK(start(&options, "B", &kVersion142, &result) == KESTRIN_OK);
    CHECK(own.count == 1);
    CHECK(own.start_status == KESTRIN_IN_LOG_CALLBACK);
    /* Still the one record from the case before: neither the outer start nor the refused inner one
       fell back to the process-wide callback. */
    CHECK(process_wide.count == 1);
    /* Both contexts are local variables, so the process must not keep a pointer to process_wide
       after the return. */
    CHECK(kestrin_set_log_callback(NULL, NULL) == KESTRIN_OK);
}

#if !defined(_WIN32)
/* Tells the waiting process that the product's turn is held, and holds it
 * for a moment. */
static int32_t KESTRIN_CALL hold_a_moment(void* context, const kestrin_start_result* result) {
    const int* ready = context;
    const char byte = 1;
    /* 300 million nanoseconds, 0.3 s. It must stay clearly above the 0.2 s that the waiting
       process expects to have waited. */
    const struct timespec moment = {0, 300 * 1000 * 1000};
    (void)result;
    /* Written from inside deliver, when the start already holds the turn, so the reader cannot
       begin too early. If the byte cannot be sent, returning 1 makes the start fail, and with it
       the child process. */
    if (write(ready[1], &byte, 1) != 1) return 1;
    nanosleep(&moment, NULL);
    return 0;
}

/* Uses the monotonic clock, so a change of the system's time during the wait cannot distort the
   measured span. */
static double seconds_now(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

/* Busy timeouts past INT_MAX milliseconds wait as any other: a start waits
 * for another process's start that holds the product's turn for a moment. */
static void test_long_busy_timeouts(void) {
    /* The first is 2147483648, one more than the largest 32-bit int, and the last is the largest
       uint32_t. Converted to a signed int these would typically turn negative, which is no length
       of time to wait. */
    static const uint32_t timeouts[] = {0x80000000u, 3000000000u, 0xFFFFFFFFu};
    size_t i;
    begin_case("a busy timeout past INT_MAX waits");
    for (i = 0; i < sizeof timeouts / sizeof timeouts[0]; ++i) {
        kestrin_options options = options_for("long timeouts");
        kestrin_start_result result;
        int ready[2];
        char byte = 0;
        int status = 0;
        pid_t holder;
        double began;
        CHECK(pipe(ready) == 0);
        /* The child starts as Holder and keeps the turn; the parent then starts as Waiter on the
           same store. They must be two processes, since a second start within one process could be
           refused as nested instead of waiting. */
        holder = fork();
        if (holder == 0) {
            options.deliver = hold_a_moment;
            options.deliver_context = ready;
            /* _exit and not exit, so that the child does not write out again what the parent had
               buffered for printing before the fork. The child must end here and not go on into
               the tests. */
            _exit(start(&options, "Holder", &kVersion142, &result) == KESTRIN_OK ? 0 : 1);
        }
        /* Blocks until the child reports from its callback that it has the turn. Without this the
           parent might start first and have nothing to wait for. */
        CHECK(read(ready[0], &byte, 1) == 1);
        options.busy_timeout_ms = timeouts[i];
        began = seconds_now();
        CHECK(start(&options, "Waiter", &kVersion142, &result) == KESTRIN_OK);
        /* The child holds on for 0.3 s from about the time of the byte; the 0.1 s of slack covers
           what passes before the parent takes its own time. */
        CHECK(seconds_now() - began >= 0.2);
        /* Collects the child in every round, and its exit code of 0 tells that the holder's start
           succeeded as well. */
        CHECK(waitpid(holder, &status, 0) == holder && WIFEXITED(status) &&
              WEXITSTATUS(status) == 0);
        close(ready[0]);
        close(ready[1]);
    }
}
#endif

/* ---- What the bindings call rather than copy ---- */

/* An application's name with a backslash is refused before the store is
 * opened, with the same status and words on every platform. */
static void test_a_backslash_in_an_application_s_name(void) {
    kestrin_options options = options_for("backslash");
    kestrin_start_result result;
    begin_case("an application's name with a backslash");
    CHECK(start(&options, "Editor\\Tools", &kVersion142, &result) == KESTRIN_BAD_ARGUMENT);
    /* Compares the whole message, since it has to be the same on every platform. It also begins
       with the name of the call that refused. */
    CHECK(strcmp(kestrin_last_error(),
                 "kestrin_start: an application's name must be non-empty UTF-8 without NUL or "
                 "backslash") == 0);
    /* Nothing was recorded: the product's first start is still to come. */
    CHECK(start(&options, "Editor", &kVersion142, &result) == KESTRIN_OK);
    CHECK(is(&result, KESTRIN_JUST_INSTALLED, KESTRIN_JUST_INSTALLED, 1, 1));
}

/* Whether a store was made at `at`: its folder, or its registry key. */
static int store_exists(const char* at) {
#if defined(_WIN32)
    /* The path starts with "HKCU\", five characters that name the root. The root is passed as a
       handle here, so only the rest of the path is looked up. */
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, at + 5, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    RegCloseKey(key);
    return 1;
#else
    struct stat info;
    return stat(at, &info) == 0;
#endif
}

/* A name that breaks its rule is refused before the store is opened, by
 * each call that takes it: the message names the call and the rule, and no
 * store is made. The start opens the store without checking the names
 * again, so this is the one check on its path. */
static void test_bad_names_make_no_store(void) {
    /* These are both the words to look for and the mark of a row's kind: the loop compares the
       pointers to see whether the product or the application is at fault. */
    static const char* const kProductRule = "a product's name must be";
    static const char* const kApplicationRule = "an application's name must be";
    static const struct {
        const char* what;
        const char* product;
        const char* application;
        /* Given for each row instead of taken by strlen, so that the row with the NUL can pass all
           three bytes. */
        size_t application_size;
        const char* rule;
    } cases[] = {
        {"an empty application", "Start Test", "", 0, kApplicationRule},
        {"a backslash in the application", "Start Test", "a\\b", 3, kApplicationRule},
        {"a NUL in the application", "Start Test", "a\0b", 3, kApplicationRule},
        {"an application that is no UTF-8", "Start Test", "\xfe", 1, kApplicationRule},
        {"a product with a slash", "a/b", "Editor", 6, kProductRule},
        {"a product with a backslash", "a\\b", "Editor", 6, kProductRule},
        {"a product named ..", "..", "Editor", 6, kProductRule},
        {"an empty product", "", "Editor", 6, kProductRule},
        {"a product that is no UTF-8", "\xff", "Editor", 6, kProductRule},
    };
    size_t i;
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        char name[32];
        kestrin_options options;
        kestrin_start_result result;
        snprintf(name, sizeof name, "bad-name-%u", (unsigned)i);
        /* A store for each row, so a store made by one row cannot be mistaken for another's. */
        options = options_for(name);
        options.product = cases[i].product;
        options.product_size = strlen(cases[i].product);
        begin_case(cases[i].what);
        memset(&result, 0, sizeof result);
        result.size = sizeof result;
        CHECK(kestrin_start(&options, cases[i].application, cases[i].application_size, &kVersion142,
                            &result) == KESTRIN_BAD_ARGUMENT);
        CHECK(strncmp(kestrin_last_error(), "kestrin_start: ", 15) == 0);
        CHECK(strstr(kestrin_last_error(), cases[i].rule) != NULL);
        /* kestrin_install and kestrin_reset_launch_counts take no application, so only a bad
           product name can be refused by them. */
        if (cases[i].rule == kProductRule) {
            CHECK(kestrin_install(&options, NULL, 0) == KESTRIN_BAD_ARGUMENT);
            CHECK(strncmp(kestrin_last_error(), "kestrin_install: ", 17) == 0);
            CHECK(kestrin_reset_launch_counts(&options) == KESTRIN_BAD_ARGUMENT);
            CHECK(strncmp(kestrin_last_error(), "kestrin_reset_launch_counts: ", 29) == 0);
        }
        /* Checked after all calls of the row. store still holds this row's path, because
           options_for has not been called since. */
        CHECK(!store_exists(store));
    }
}

/* Parses each text over a struct with other content, so the test sees both what a good text writes
   and that a bad one writes nothing. */
static void test_version_texts(void) {
    static const struct {
        const char* text;
        kestrin_status status;
        kestrin_version version;
    } cases[] = {
        {"1.4.2", KESTRIN_OK, {{1, 4, 2, 0}, 3}},
        {"1-4-2-7", KESTRIN_OK, {{1, 4, 2, 7}, 4}},
        {"4294967295", KESTRIN_OK, {{4294967295u, 0, 0, 0}, 1}},
        {"4294967296", KESTRIN_BAD_ARGUMENT, {{0, 0, 0, 0}, 0}},
        {"1.2.3.4.5", KESTRIN_BAD_ARGUMENT, {{0, 0, 0, 0}, 0}},
        {"1..2", KESTRIN_BAD_ARGUMENT, {{0, 0, 0, 0}, 0}},
        {"garbage", KESTRIN_BAD_ARGUMENT, {{0, 0, 0, 0}, 0}},
        {"", KESTRIN_BAD_ARGUMENT, {{0, 0, 0, 0}, 0}},
    };
    /* Differs from the result of every row, so any write by a refused call would be noticed. */
    const kestrin_version untouched = {{9, 9, 9, 9}, 4};
    kestrin_version version;
    size_t i;
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        begin_case(cases[i].text);
        version = untouched;
        CHECK(kestrin_parse_version(cases[i].text, strlen(cases[i].text), &version) ==
              cases[i].status);
        if (cases[i].status == KESTRIN_OK) {
            /* Compares the unused components as well: "1.4.2" must set the fourth component to 0,
               although it held 9 before the call. */
            CHECK(memcmp(&version, &cases[i].version, sizeof version) == 0);
            CHECK(kestrin_last_error()[0] == '\0');
        } else {
            /* Left as it was, and the rule told. */
            CHECK(memcmp(&version, &untouched, sizeof version) == 0);
            CHECK(strstr(kestrin_last_error(),
                         "is not a version: one to four numbers separated "
                         "by dots or hyphens, like 1.4.2") != NULL);
        }
    }
    begin_case("a version text is read to its size, NUL bytes included");
    /* All six bytes are read, so the NUL breaks the version. A parser that stopped at the NUL
       would accept "1.4". */
    CHECK(kestrin_parse_version("1.4\0.2", 6, &version) == KESTRIN_BAD_ARGUMENT);
    /* Only the first five bytes, "1.4.2", belong to the text; what follows them must not be read. */
    CHECK(kestrin_parse_version("1.4.2junk", 5, &version) == KESTRIN_OK);
    CHECK(version.count == 3 && version.components[2] == 2);
    begin_case("null arguments of kestrin_parse_version");
    CHECK(kestrin_parse_version("1", 1, NULL) == KESTRIN_NULL_ARGUMENT);
    CHECK(kestrin_parse_version(NULL, 1, &version) == KESTRIN_NULL_ARGUMENT);
    /* Null with size 0 is an empty text and fails as a version. With a size above 0, as in the
       line before, it is a null argument. */
    CHECK(kestrin_parse_version(NULL, 0, &version) == KESTRIN_BAD_ARGUMENT);
}

/* A result with the given previous versions, as a start fills one. */
/* The names that kestrin_start and kestrin_install refuse, as a command line
 * asks for them before it starts anything. */
static void test_check_name(void) {
    static const struct {
        const char* what;
        int32_t kind;
        const char* name;
        size_t size;
        kestrin_status status;
        /* A word that the message must contain. It is empty in the rows that succeed, where the
           status is what counts. */
        const char* reason;
    } cases[] = {
        {"a product's name", KESTRIN_NAME_PRODUCT, "Demo", 4, KESTRIN_OK, ""},
        {"an application's name", KESTRIN_NAME_APPLICATION, "Editor", 6, KESTRIN_OK, ""},
        {"an application's name may hold a slash", KESTRIN_NAME_APPLICATION, "a/b", 3, KESTRIN_OK,
         ""},
        {"a backslash in an application's name", KESTRIN_NAME_APPLICATION, "a\\b", 3,
         KESTRIN_BAD_ARGUMENT, "backslash"},
        {"a slash in a product's name", KESTRIN_NAME_PRODUCT, "a/b", 3, KESTRIN_BAD_ARGUMENT,
         "slash"},
        {"a product named ..", KESTRIN_NAME_PRODUCT, "..", 2, KESTRIN_BAD_ARGUMENT, ".."},
        {"a product's name that is no UTF-8", KESTRIN_NAME_PRODUCT, "\xff", 1, KESTRIN_BAD_ARGUMENT,
         "UTF-8"},
        {"an application's name that is no UTF-8", KESTRIN_NAME_APPLICATION, "\xfe", 1,
         KESTRIN_BAD_ARGUMENT, "UTF-8"},
        {"a NUL in an application's name", KESTRIN_NAME_APPLICATION, "a\0b", 3,
         KESTRIN_BAD_ARGUMENT, "NUL"},
        {"an empty product's name", KESTRIN_NAME_PRODUCT, "", 0, KESTRIN_BAD_ARGUMENT, "empty"},
        {"a null empty name", KESTRIN_NAME_APPLICATION, NULL, 0, KESTRIN_BAD_ARGUMENT, "empty"},
        {"a null name with a size", KESTRIN_NAME_APPLICATION, NULL, 1, KESTRIN_NULL_ARGUMENT,
         "null"},
        {"a kind of no name", 2, "Demo", 4, KESTRIN_BAD_ARGUMENT, "KESTRIN_NAME_"},
    };
    size_t i;
    /* For the last case alone, which makes a start; the table's rows need neither options nor a
       store. */
    kestrin_options options = options_for("names");
    kestrin_start_result result;

    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        begin_case(cases[i].what);
        CHECK(kestrin_check_name(cases[i].kind, cases[i].name, cases[i].size) == cases[i].status);
        CHECK(strstr(kestrin_last_error(), cases[i].reason) != NULL);
    }

    /* The same rule as the start's: what it refuses, the start refuses. */
    begin_case("the start refuses the application that the check refuses");
    CHECK(kestrin_check_name(KESTRIN_NAME_APPLICATION, "a\\b", 3) == KESTRIN_BAD_ARGUMENT);
    CHECK(start(&options, "a\\b", &kVersion142, &result) == KESTRIN_BAD_ARGUMENT);
}

/* Builds a result by hand, without a start. All launch facts stay zero or empty, so its line ends
   in the words of kNoFacts, and the previous versions may be texts that no start of these tests
   would record. */
static kestrin_start_result result_of(int32_t product, int32_t application,
                                      const char* product_version,
                                      const char* application_version) {
    kestrin_start_result result;
    memset(&result, 0, sizeof result);
    result.size = sizeof result;
    result.product_launch_type = product;
    result.application_launch_type = application;
    /* True for the just installed type only. An update gets 0 here, while a real start after an
       update reports 1, so the expected lines below say false for it. */
    result.first_product_launch = product == KESTRIN_JUST_INSTALLED;
    result.first_application_launch = application == KESTRIN_JUST_INSTALLED;
    snprintf(result.previous_product_version, sizeof result.previous_product_version, "%s",
             product_version);
    snprintf(result.previous_application_version, sizeof result.previous_application_version, "%s",
             application_version);
    return result;
}

/* The launch facts of a result that has none, as the line gives them after
 * the decision's fields. */
static const char kNoFacts[] =
    ",\"productLaunchCount\":0,\"applicationLaunchCount\":0,\"firstProductLaunchTime\":\"\","
    "\"firstApplicationLaunchTime\":\"\",\"previousProductLaunchTime\":\"\","
    "\"previousApplicationLaunchTime\":\"\",\"firstProductVersion\":\"\","
    "\"firstApplicationVersion\":\"\",\"productVersionHistory\":[],"
    "\"firstLaunchOfThisVersion\":false,\"downgrade\":false,\"installationRecord\":\"\","
    "\"installationRecordSource\":\"none\"}";

/* Whether `line` is `decided`, the line of the decision's fields, followed
 * by the launch facts of a result that has none. StartResultJson, the one
 * writer of the line, is also accepted while it writes the decision's fields
 * alone. */
static int is_line_without_facts(const char* line, const char* decided) {
    /* The closing brace is left out because further fields may follow in its place. For {"a":1}
       the first six characters are compared, and the rest of the line must then be exactly
       kNoFacts, which brings its own brace. */
    const size_t fields = strlen(decided) - 1; /* without its '}' */
    if (strcmp(line, decided) == 0) return 1;
    return strncmp(line, decided, fields) == 0 && strcmp(line + fields, kNoFacts) == 0;
}

/* Checks the line against written expectations, then its size limits and refusals, and last the
   line of a real start. cases[0] is used again after the loop, so it must stay intact until the
   check that spoils its size. */
static void test_start_json(void) {
    struct {
        const char* what;
        kestrin_start_result result;
        const char* line;
    } cases[5];
    char line[KESTRIN_START_JSON_SIZE];
    size_t length = 0;
    size_t i;
    kestrin_options options = options_for("json");
    kestrin_start_result started;

    cases[0].what = "a fresh installation";
    cases[0].result = result_of(KESTRIN_JUST_INSTALLED, KESTRIN_JUST_INSTALLED, "", "");
    cases[0].line =
        "{\"product\":\"JustInstalled\",\"application\":\"JustInstalled\","
        "\"firstProductLaunch\":true,\"firstApplicationLaunch\":true,"
        "\"previousProductVersion\":\"\",\"previousApplicationVersion\":\"\"}";
    cases[1].what = "an update of the product, an unknown type of the application";
    /* 77 is no launch type. The line must still be written, with "<UNKNOWN>" in place of the
       type's name. */
    cases[1].result = result_of(KESTRIN_UPDATED, 77, "1.4.2", "1.4.0");
    cases[1].line =
        "{\"product\":\"Updated\",\"application\":\"<UNKNOWN>\","
        "\"firstProductLaunch\":false,\"firstApplicationLaunch\":false,"
        "\"previousProductVersion\":\"1.4.2\",\"previousApplicationVersion\":"
        "\"1.4.0\"}";
    cases[2].what = "stored texts with quotes, backslashes and control characters";
    cases[2].result =
        result_of(KESTRIN_USUAL_LAUNCH, KESTRIN_REINSTALLED, "a\"b\\c", "\t\n\x01\x7f");
    cases[2].line =
        "{\"product\":\"UsualLaunch\",\"application\":\"Reinstalled\","
        "\"firstProductLaunch\":false,\"firstApplicationLaunch\":false,"
        "\"previousProductVersion\":\"a\\\"b\\\\c\",\"previousApplicationVersion\":"
        "\"\\t\\n\\u0001\x7f\"}";
    cases[3].what = "stored texts that are no UTF-8";
    /* The literals are split because a '1' directly after \xff would be read as part of the
       escape. The first text holds an invalid byte and a sequence that is cut short, and each
       becomes one replacement character. In the second, the cut sequence gives one, while the
       three bytes of an encoded surrogate give three. */
    cases[3].result = result_of(KESTRIN_USUAL_LAUNCH, KESTRIN_USUAL_LAUNCH,
                                "\xff"
                                "1\xe2\x82",
                                "\xe2\x82"
                                "1\xed\xa0\x80");
    cases[3].line =
        "{\"product\":\"UsualLaunch\",\"application\":\"UsualLaunch\","
        "\"firstProductLaunch\":false,\"firstApplicationLaunch\":false,"
        "\"previousProductVersion\":\"\xef\xbf\xbd"
        "1\xef\xbf\xbd\","
        "\"previousApplicationVersion\":\"\xef\xbf\xbd"
        "1\xef\xbf\xbd\xef\xbf\xbd"
        "\xef\xbf\xbd\"}";
    cases[4].what = "UTF-8 as it is";
    cases[4].result =
        result_of(KESTRIN_USUAL_LAUNCH, KESTRIN_USUAL_LAUNCH, "\xc3\xa9", "\xf0\x9f\x98\x80");
    cases[4].line =
        "{\"product\":\"UsualLaunch\",\"application\":\"UsualLaunch\","
        "\"firstProductLaunch\":false,\"firstApplicationLaunch\":false,"
        "\"previousProductVersion\":\"\xc3\xa9\",\"previousApplicationVersion\":"
        "\"\xf0\x9f\x98\x80\"}";
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        begin_case(cases[i].what);
        /* Fills the buffer so that no old NUL can end the line: strlen below finds the NUL that
           the call wrote. */
        memset(line, 'x', sizeof line);
        CHECK(kestrin_start_json(&cases[i].result, line, sizeof line, &length) == KESTRIN_OK);
        CHECK(is_line_without_facts(line, cases[i].line));
        CHECK(length == strlen(line));
        if (!is_line_without_facts(line, cases[i].line)) printf("  gave %s\n", line);
    }

    begin_case("the longest line that a result holds is the documented size");
    {
        /* Every text field full, without a NUL, of control characters that
         * take the longest escape, six bytes as \u0001; the longest launch
         * types, flags, counts and record source. */
        kestrin_start_result longest =
            result_of(KESTRIN_JUST_INSTALLED, KESTRIN_JUST_INSTALLED, "", "");
        uint32_t entry;
/* Overwrites the last byte of the field too, so no NUL is left. The writer has to stop at the
   field's size. */
#define FILL_FIELD(field) memset((field), '\x01', sizeof(field))
        /* Zero, because "false" is one character longer than "true". The type stays just
           installed, whose name is the longest of the four. */
        longest.first_product_launch = 0;
        longest.first_application_launch = 0;
        FILL_FIELD(longest.previous_product_version);
        FILL_FIELD(longest.previous_application_version);
        /* The longest number that the field can hold: 19 digits and a minus sign, 20 characters. */
        longest.product_launch_count = INT64_MIN;
        longest.application_launch_count = INT64_MIN;
        FILL_FIELD(longest.first_product_launch_time);
        FILL_FIELD(longest.first_application_launch_time);
        FILL_FIELD(longest.previous_product_launch_time);
        FILL_FIELD(longest.previous_application_launch_time);
        FILL_FIELD(longest.first_product_version);
        FILL_FIELD(longest.first_application_version);
        /* A full history, so that every entry adds its text to the line. */
        longest.product_version_history_count = KESTRIN_VERSION_HISTORY_SIZE;
        for (entry = 0; entry < KESTRIN_VERSION_HISTORY_SIZE; ++entry) {
            FILL_FIELD(longest.product_version_history[entry]);
        }
        FILL_FIELD(longest.installation_record);
        longest.installation_record_source = KESTRIN_RECORD_MACHINE;
#undef FILL_FIELD
        CHECK(kestrin_start_json(&longest, line, sizeof line, &length) == KESTRIN_OK);
        CHECK(length == strlen(line));
        /* No more than needed either: the size is the longest line's. */
        CHECK(length + 1 == KESTRIN_START_JSON_SIZE);
        if (length + 1 != KESTRIN_START_JSON_SIZE)
            printf("  the line is %lu bytes\n", (unsigned long)length);
    }

    begin_case("a result whose history or record source is out of its range");
    {
        kestrin_start_result odd = result_of(KESTRIN_USUAL_LAUNCH, KESTRIN_USUAL_LAUNCH, "", "");
        /* One past the array. The line must be refused, as writing it would mean reading a version
           that is not there. */
        odd.product_version_history_count = KESTRIN_VERSION_HISTORY_SIZE + 1;
        CHECK(kestrin_start_json(&odd, line, sizeof line, &length) == KESTRIN_BAD_ARGUMENT);
        CHECK(strstr(kestrin_last_error(), "product_version_history_count is 33") != NULL);
        /* Set back to a valid count first, so that the next refusal can only come from the
           record's source. */
        odd.product_version_history_count = 0;
        odd.installation_record_source = KESTRIN_RECORD_FILE + 1;
        CHECK(kestrin_start_json(&odd, line, sizeof line, &length) == KESTRIN_BAD_ARGUMENT);
        CHECK(strstr(kestrin_last_error(), "installation_record_source is 4") != NULL);
    }

    begin_case("a line that does not fit is asked for by its size");
    {
        size_t asked = 0;
        /* Null with size 0 asks for the length. The status is still KESTRIN_BAD_ARGUMENT, but
           asked receives the length of the line without its NUL. */
        CHECK(kestrin_start_json(&cases[0].result, NULL, 0, &asked) == KESTRIN_BAD_ARGUMENT);
        memset(line, 'x', sizeof line);
        /* A buffer of exactly that length is one byte short because of the NUL. Nothing may be
           written to it, and the length is reported again. */
        CHECK(kestrin_start_json(&cases[0].result, line, asked, &length) == KESTRIN_BAD_ARGUMENT);
        CHECK(length == asked);
        CHECK(line[0] == 'x');
        /* One more byte is enough, and the length may be left out with a null pointer. */
        CHECK(kestrin_start_json(&cases[0].result, line, asked + 1, NULL) == KESTRIN_OK);
        CHECK(strlen(line) == asked);
        CHECK(is_line_without_facts(line, cases[0].line));
    }

    begin_case("bad arguments of kestrin_start_json");
    CHECK(kestrin_start_json(NULL, line, sizeof line, &length) == KESTRIN_NULL_ARGUMENT);
    /* Unlike the question with size 0 above, a null buffer that claims to have room is a null
       argument. */
    CHECK(kestrin_start_json(&cases[0].result, NULL, 8, &length) == KESTRIN_NULL_ARGUMENT);
    /* Changes cases[0] for good, so this comes after the last use of that row. */
    cases[0].result.size = sizeof cases[0].result - 1;
    CHECK(kestrin_start_json(&cases[0].result, line, sizeof line, &length) == KESTRIN_BAD_ARGUMENT);

    begin_case("the line of a start as kestrin_start filled it");
    CHECK(start(&options, "Editor", &kVersion142, &started) == KESTRIN_OK);
    CHECK(start(&options, "Editor", &kVersion150, &started) == KESTRIN_OK);
    CHECK(kestrin_start_json(&started, line, sizeof line, &length) == KESTRIN_OK);
    /* The launch facts follow; the line of a whole result is the line of
     * the same result as the library reads it back. */
    {
        /* The line's beginning up to the end of the decision's fields, without the closing brace.
           The facts after it contain times, which differ from run to run, so they are not
           compared. */
        const char* const decided =
            "{\"product\":\"Updated\",\"application\":\"Updated\","
            "\"firstProductLaunch\":true,\"firstApplicationLaunch\":true,"
            "\"previousProductVersion\":\"1.4.2\",\"previousApplicationVersion\":"
            "\"1.4.2\"";
        CHECK(strncmp(line, decided, strlen(decided)) == 0);
        CHECK(line[strlen(decided)] == ',' || line[strlen(decided)] == '}');
        CHECK(length == strlen(line));
    }
}

/* 2026-12-22T14:33:58.123456Z: digits where the form has them. */
static int is_utc_timestamp(const char* text) {
    /* A 0 stands for any digit and every other character for itself: at index 4 the text must have
       '-', at index 10 'T'. Only the form is checked, so a month 99 would pass. */
    static const char form[] = "0000-00-00T00:00:00.000000Z";
    size_t i;
    if (strlen(text) != sizeof form - 1) return 0;
    for (i = 0; i < sizeof form - 1; ++i) {
        if (form[i] == '0' ? (text[i] < '0' || text[i] > '9') : text[i] != form[i]) return 0;
    }
    return 1;
}

/* A binding that chooses an installation's time itself takes now from the
 * library, in the form that an installation given no time records. */
static void test_utc_timestamp(void) {
    kestrin_options options = options_for("timestamp");
    kestrin_start_result result;
    char before[KESTRIN_TIME_TEXT_SIZE], after[KESTRIN_TIME_TEXT_SIZE];
    /* The text has 27 characters, so this buffer lacks just the byte for the NUL. */
    char small[27];

    begin_case("now, in the form of an installation's own time");
    /* Taken before the installation, and after once more following it, so the time that the
       library records itself must lie between the two. */
    CHECK(kestrin_utc_timestamp(before, sizeof before) == KESTRIN_OK);
    CHECK(is_utc_timestamp(before));
    CHECK(kestrin_install(&options, NULL, 0) == KESTRIN_OK);
    CHECK(start(&options, "Editor", &kVersion142, &result) == KESTRIN_OK);
    CHECK(kestrin_utc_timestamp(after, sizeof after) == KESTRIN_OK);
    CHECK(is_utc_timestamp(result.installation_record));
    /* One form, so that texts of one year order as their times do. */
    CHECK(strcmp(before, result.installation_record) <= 0);
    CHECK(strcmp(result.installation_record, after) <= 0);

    begin_case("now, into a buffer without room for its NUL");
    memset(small, 'x', sizeof small);
    CHECK(kestrin_utc_timestamp(small, sizeof small) == KESTRIN_BAD_ARGUMENT);
    /* Looks at both ends, so that neither a cut text nor a single stray byte at the end goes
       unnoticed. */
    CHECK(small[0] == 'x' && small[sizeof small - 1] == 'x');
    CHECK(kestrin_utc_timestamp(NULL, 0) == KESTRIN_NULL_ARGUMENT);
}

/* Returns 2 when the arguments are wrong, 1 when a check failed and 0 otherwise. On POSIX systems
   nothing is cleared first, so the folder must hold no stores of an earlier run: many cases expect
   the first start of a new product. */
int main(int argc, char** argv) {
    if (argc != 2) {
        printf("usage: %s STORES\n", argv[0]);
        return 2;
    }
    /* Must be set before the first test, as options_for builds every path from it. */
    stores_at = argv[1];
    /* The tests use this as a path, so the program has to be started in a way that makes argv[0]
       lead to its file from the working directory. */
    program_file = argv[0];
#if defined(_WIN32)
    /* Every run starts from no stores: the prefix keeps the registry. */
    if (strncmp(stores_at, "HKCU\\", 5) != 0) {
        printf("the stores go under HKCU\\, not %s\n", stores_at);
        return 2;
    }
    /* Deletes the whole key named by the argument, not only the stores of these tests, so the
       argument must name a key kept for them. The key may be absent, and the result is not looked
       at. */
    RegDeleteTreeA(HKEY_CURRENT_USER, stores_at + 5);
#endif
    /* The tests use stores of different names, but they share the process's log callback and
       environment. A test that changes one of these has to put it back before it returns. */
    test_a_product_life();
    test_undelivered_start();
    test_statuses();
    test_refusal_reasons();
    test_default_store_rule();
    test_check_name();
    test_struct_sizes();
    test_the_launch_facts_reach_the_host();
    test_a_result_without_the_launch_facts();
    test_the_installation_file();
    test_reset_launch_counts();
    test_backup_and_restore();
    test_log_callback_reentry();
    test_a_call_s_own_log_callback();
    test_a_backslash_in_an_application_s_name();
    test_bad_names_make_no_store();
    test_version_texts();
    test_start_json();
    test_utc_timestamp();
#if !defined(_WIN32)
    /* Runs last and takes the longest waits: each of its three rounds holds the turn for 0.3 s. */
    test_long_busy_timeouts();
#endif
    /* The tests return nothing themselves, so this count is the one place where their failures
       reach the exit code. */
    if (failures) {
        printf("%d check(s) failed\n", failures);
        return 1;
    }
    printf("all checks passed\n");
    return 0;
}
