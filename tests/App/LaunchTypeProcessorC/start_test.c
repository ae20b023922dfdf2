/* One call per start through the C interface, on the platform's durable
 * store: what a start answers and records, what it refuses with which
 * status, and what the log callback may call.
 *
 * The program's argument is where its stores go: a folder on POSIX systems,
 * a registry key (HKCU\...) on Windows. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <kestrin/launch_type_processor.h>

#include "c_check.h"

static const char* stores_at;
static char store[512];

/* The options of the product "Start Test" on its own store `name` under the
 * program's argument. */
static kestrin_options options_for(const char* name) {
    kestrin_options options;
    memset(&options, 0, sizeof options);
#if defined(_WIN32)
    snprintf(store, sizeof store, "%s\\%s", stores_at, name);
#else
    snprintf(store, sizeof store, "%s/%s", stores_at, name);
#endif
    options.size = sizeof options;
    options.product = "Start Test";
    options.product_size = strlen(options.product);
    options.store = store;
    options.store_size = strlen(store);
    return options;
}

static const kestrin_version kVersion142 = {{1, 4, 2, 0}, 3};
static const kestrin_version kVersion150 = {{1, 5, 0, 0}, 3};

static kestrin_status start(const kestrin_options* options, const char* app,
                            const kestrin_version* version, kestrin_start_result* result) {
    memset(result, 0, sizeof *result);
    result->size = sizeof *result;
    return kestrin_start(options, app, strlen(app), version, result);
}

static int is(const kestrin_start_result* result, int32_t product, int32_t application,
              int32_t first_product, int32_t first_application) {
    return result->size == sizeof *result && result->product_launch_type == product &&
           result->application_launch_type == application &&
           result->first_product_launch == first_product &&
           result->first_application_launch == first_application;
}

static void test_a_product_life(void) {
    kestrin_options options = options_for("life");
    kestrin_start_result result;

    begin_case("fresh installation");
    CHECK(kestrin_install(&options, "2026-12-01T09:30:00Z", 20) == KESTRIN_OK);
    CHECK(start(&options, "Editor", &kVersion142, &result) == KESTRIN_OK);
    CHECK(is(&result, KESTRIN_JUST_INSTALLED, KESTRIN_JUST_INSTALLED, 1, 1));
    CHECK(strcmp(result.previous_product_version, "") == 0);
    CHECK(strcmp(kestrin_last_error(), "") == 0);

    begin_case("usual start");
    CHECK(start(&options, "Editor", &kVersion142, &result) == KESTRIN_OK);
    CHECK(is(&result, KESTRIN_USUAL_LAUNCH, KESTRIN_USUAL_LAUNCH, 0, 0));
    CHECK(strcmp(result.previous_product_version, "1.4.2") == 0);
    CHECK(strcmp(result.previous_application_version, "1.4.2") == 0);

    begin_case("update");
    CHECK(start(&options, "Editor", &kVersion150, &result) == KESTRIN_OK);
    CHECK(is(&result, KESTRIN_UPDATED, KESTRIN_UPDATED, 1, 1));
    CHECK(strcmp(result.previous_application_version, "1.4.2") == 0);

    begin_case("another application's first start after the update takes it over");
    CHECK(start(&options, "Viewer", &kVersion150, &result) == KESTRIN_OK);
    CHECK(is(&result, KESTRIN_USUAL_LAUNCH, KESTRIN_UPDATED, 0, 1));
    CHECK(strcmp(result.previous_product_version, "1.5.0") == 0);
    CHECK(strcmp(result.previous_application_version, "") == 0);

    begin_case("reinstallation, the time given by the library");
    CHECK(kestrin_install(&options, NULL, 0) == KESTRIN_OK);
    CHECK(start(&options, "Editor", &kVersion150, &result) == KESTRIN_OK);
    CHECK(is(&result, KESTRIN_REINSTALLED, KESTRIN_REINSTALLED, 0, 0));
}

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
    CHECK(start(&options, "Editor", &kVersion142, &result) == KESTRIN_CALLBACK_FAILED);
    CHECK(calls == 1);
    CHECK(result.product_launch_type == 0); /* as start() left it */
    CHECK(strstr(kestrin_last_error(), "nothing of the start was recorded") != NULL);
    CHECK(start(&options, "Editor", &kVersion142, &result) == KESTRIN_CALLBACK_FAILED);
    CHECK(calls == 2);
    options.deliver = NULL;
    CHECK(start(&options, "Editor", &kVersion142, &result) == KESTRIN_OK);
    CHECK(is(&result, KESTRIN_JUST_INSTALLED, KESTRIN_JUST_INSTALLED, 1, 1));
}

struct nested {
    kestrin_options options;
    kestrin_status status;
    char message[256];
    double seconds;
};

/* Another start of the same product while this one holds its turn. */
static int32_t KESTRIN_CALL start_again(void* context, const kestrin_start_result* result) {
    struct nested* nested = context;
    kestrin_start_result inner;
    time_t began = time(NULL);
    (void)result;
    nested->status = start(&nested->options, "Other", &kVersion142, &inner);
    nested->seconds = difftime(time(NULL), began);
    snprintf(nested->message, sizeof nested->message, "%s", kestrin_last_error());
    return 0;
}

static void test_statuses(void) {
    kestrin_options options = options_for("statuses");
    kestrin_start_result result;
    kestrin_version five = {{1, 2, 3, 4}, 5};
    struct nested nested;

    begin_case("bad arguments");
    CHECK(start(&options, "", &kVersion142, &result) == KESTRIN_BAD_ARGUMENT);
    CHECK(start(&options, "\xff\xfe", &kVersion142, &result) == KESTRIN_BAD_ARGUMENT);
    CHECK(kestrin_start(&options, "a\0b", 3, &kVersion142, &result) == KESTRIN_BAD_ARGUMENT);
    CHECK(start(&options, "Editor", &five, &result) == KESTRIN_BAD_ARGUMENT);
    CHECK(strstr(kestrin_last_error(), "at most 4 components") != NULL);
    result.size = sizeof result - 1;
    CHECK(kestrin_start(&options, "Editor", 6, &kVersion142, &result) == KESTRIN_BAD_ARGUMENT);
    options.product = "../elsewhere";
    options.product_size = strlen(options.product);
    CHECK(start(&options, "Editor", &kVersion142, &result) == KESTRIN_BAD_ARGUMENT);
    options.product_size = 0;
    CHECK(start(&options, "Editor", &kVersion142, &result) == KESTRIN_BAD_ARGUMENT);
    CHECK(kestrin_start(NULL, "Editor", 6, &kVersion142, &result) == KESTRIN_NULL_ARGUMENT);
    CHECK(kestrin_install(NULL, NULL, 0) == KESTRIN_NULL_ARGUMENT);

    begin_case("a start nested in deliver is refused at once");
    options = options_for("statuses");
    memset(&nested, 0, sizeof nested);
    nested.options = options_for("statuses");
    nested.options.busy_timeout_ms = 10000;
    options.deliver = start_again;
    options.deliver_context = &nested;
    CHECK(start(&options, "Editor", &kVersion142, &result) == KESTRIN_OK);
    CHECK(nested.status == KESTRIN_NESTED_START);
    CHECK(strstr(nested.message, "already has a transaction open on this store") != NULL);
    /* Well under the busy timeout, which it would have waited out. */
    CHECK(nested.seconds < 5);
    /* The outer start was kept, and the nested one recorded nothing. */
    options.deliver = NULL;
    CHECK(start(&options, "Editor", &kVersion142, &result) == KESTRIN_OK);
    CHECK(is(&result, KESTRIN_USUAL_LAUNCH, KESTRIN_USUAL_LAUNCH, 0, 0));
    CHECK(start(&options, "Other", &kVersion142, &result) == KESTRIN_OK);
    CHECK(is(&result, KESTRIN_USUAL_LAUNCH, KESTRIN_JUST_INSTALLED, 0, 1));

    begin_case("refused store");
#if defined(_WIN32)
    options = options_for("statuses");
    options.store = "HKXX\\Software\\Nowhere";
    options.store_size = strlen(options.store);
    CHECK(start(&options, "Editor", &kVersion142, &result) == KESTRIN_BAD_ARGUMENT);
#else
    {
        /* A file that is not a store of ours, where the store should be. */
        FILE* garbage;
        options = options_for("refused");
        mkdir(store, 0700);
        strcat(store, "/settings.db");
        garbage = fopen(store, "wb");
        CHECK(garbage != NULL);
        if (garbage) {
            int i;
            for (i = 0; i < 3000; ++i) fputc('g', garbage);
            fclose(garbage);
        }
        options = options_for("refused");
        CHECK(start(&options, "Editor", &kVersion142, &result) == KESTRIN_STORE_REFUSED);
        CHECK(strncmp(kestrin_last_error(), "not ours: ", 10) == 0);
        CHECK(strstr(kestrin_last_error(), "/refused/settings.db") != NULL);
    }
#endif
}

/* ---- What the log callback may call ---- */

struct reentry {
    int records;
    kestrin_options options;
    kestrin_status start_status;
    kestrin_status set_status;
    kestrin_status install_status;
    char last_error[256];
    const char* text;
};

static void KESTRIN_CALL reenter(void* context, int32_t severity, const char* message,
                                 size_t size) {
    struct reentry* reentry = context;
    kestrin_start_result result;
    (void)severity;
    (void)message;
    (void)size;
    if (++reentry->records > 1) return;
    reentry->start_status = start(&reentry->options, "Inner", &kVersion142, &result);
    snprintf(reentry->last_error, sizeof reentry->last_error, "%s", kestrin_last_error());
    reentry->set_status = kestrin_set_log_callback(NULL, NULL);
    reentry->install_status = kestrin_install(&reentry->options, NULL, 0);
    reentry->text = kestrin_launch_type_text(KESTRIN_UPDATED);
}

static void test_log_callback_reentry(void) {
    kestrin_options options = options_for("reentry");
    kestrin_start_result result;
    struct reentry reentry;

    begin_case("calls from inside the log callback");
    memset(&reentry, 0, sizeof reentry);
    reentry.options = options_for("reentry");
    CHECK(kestrin_set_log_callback(reenter, &reentry) == KESTRIN_OK);
    CHECK(start(&options, "Outer", &kVersion142, &result) == KESTRIN_OK);
    CHECK(reentry.records == 1);
    CHECK(reentry.start_status == KESTRIN_IN_LOG_CALLBACK);
    CHECK(strstr(reentry.last_error, "log callback") != NULL);
    CHECK(reentry.set_status == KESTRIN_IN_LOG_CALLBACK);
    CHECK(reentry.install_status == KESTRIN_IN_LOG_CALLBACK);
    CHECK(reentry.text && strcmp(reentry.text, "Updated") == 0);

    begin_case("the callback still set, and removable outside it");
    CHECK(start(&options, "Outer", &kVersion142, &result) == KESTRIN_OK);
    CHECK(reentry.records == 2);
    CHECK(kestrin_set_log_callback(NULL, NULL) == KESTRIN_OK);
    CHECK(start(&options, "Outer", &kVersion142, &result) == KESTRIN_OK);
    CHECK(reentry.records == 2);
    /* Nothing the inner calls tried was recorded. */
    CHECK(start(&options, "Inner", &kVersion142, &result) == KESTRIN_OK);
    CHECK(is(&result, KESTRIN_USUAL_LAUNCH, KESTRIN_JUST_INSTALLED, 0, 1));
}

int main(int argc, char** argv) {
    if (argc != 2) {
        printf("usage: %s STORES\n", argv[0]);
        return 2;
    }
    stores_at = argv[1];
#if defined(_WIN32)
    /* Every run starts from no stores: the prefix keeps the registry. */
    if (strncmp(stores_at, "HKCU\\", 5) != 0) {
        printf("the stores go under HKCU\\, not %s\n", stores_at);
        return 2;
    }
    RegDeleteTreeA(HKEY_CURRENT_USER, stores_at + 5);
#endif
    test_a_product_life();
    test_undelivered_start();
    test_statuses();
    test_log_callback_reentry();
    if (failures) {
        printf("%d check(s) failed\n", failures);
        return 1;
    }
    printf("all checks passed\n");
    return 0;
}
