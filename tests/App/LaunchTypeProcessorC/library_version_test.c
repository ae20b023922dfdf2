/* kestrin_library_version as a host that loaded the library checks it: the
 * numbers are the build's, the text spells the same numbers, and a host may
 * ask for any of them alone. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <kestrin/launch_type_processor.h>

#include "c_check.h"

/* Asks the loaded library for its version and compares numbers and text with the build's EXPECTED_
   values. Each test announces its case and then makes its checks. main runs the tests in turn and
   makes the shared failures count the exit status, 0 when it is still zero. */
static void test_numbers_and_text(void) {
    /* A number that the library left unwritten stays -1 and fails its comparison. */
    int32_t major = -1, minor = -1, patch = -1;
    const char* text;
    char spelled[64];

    begin_case("the numbers and the text");
    text = kestrin_library_version(&major, &minor, &patch);
    CHECK(major == EXPECTED_MAJOR);
    CHECK(minor == EXPECTED_MINOR);
    CHECK(patch == EXPECTED_PATCH);
    CHECK(text != NULL);
    /* The casts to long match %ld whatever type int32_t is on the platform. */
    snprintf(spelled, sizeof spelled, "%ld.%ld.%ld", (long)major, (long)minor, (long)patch);
    CHECK(text != NULL && strcmp(text, spelled) == 0);
    CHECK(text != NULL && strcmp(text, EXPECTED_TEXT) == 0);
}

static void test_null_pointers(void) {
    int32_t minor = -1;
    const char* text;

    begin_case("only the numbers asked for");
    text = kestrin_library_version(NULL, &minor, NULL);
    CHECK(minor == EXPECTED_MINOR);
    CHECK(text != NULL && strcmp(text, EXPECTED_TEXT) == 0);
    text = kestrin_library_version(NULL, NULL, NULL);
    CHECK(text != NULL && strcmp(text, EXPECTED_TEXT) == 0);
}

static void test_clears_last_error(void) {
    begin_case("a success after a failure");
    CHECK(kestrin_text_set(NULL, NULL, 0) == KESTRIN_NULL_ARGUMENT);
    /* Shows that the failure left a text, so the empty text checked below must come from the
       version call's success. */
    CHECK(strcmp(kestrin_last_error(), "") != 0);
    kestrin_library_version(NULL, NULL, NULL);
    CHECK(strcmp(kestrin_last_error(), "") == 0);
}

int main(void) {
    test_numbers_and_text();
    test_null_pointers();
    test_clears_last_error();
    if (failures != 0) {
        printf("%d checks failed\n", failures);
        return 1;
    }
    printf("library version checks passed\n");
    return 0;
}
