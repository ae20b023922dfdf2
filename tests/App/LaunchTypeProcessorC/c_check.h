/* The checks of the C test programs: each failed check is counted and named
 * with its case and the library's last error, and the program goes on. */
#ifndef KESTRIN_TESTS_C_CHECK_H
#define KESTRIN_TESTS_C_CHECK_H

#include <stdio.h>
#include <string.h>

#include <kestrin/launch_type_processor.h>

static int failures = 0;
static char current_case[160] = "";

#define CHECK(condition)                                                                      \
    do {                                                                                      \
        if (!(condition)) {                                                                   \
            ++failures;                                                                       \
            printf("%s:%d: [%s] check failed: %s (last error: \"%s\")\n", __FILE__, __LINE__, \
                   current_case, #condition, kestrin_last_error());                           \
        }                                                                                     \
    } while (0)

static void begin_case(const char* name) {
    snprintf(current_case, sizeof current_case, "%s", name);
}

/* Options for starts of `product` on the store `store`, all else as zero
 * gives it. Inline, so that a program that makes none is not warned. */
static inline kestrin_options options_of(const char* product, const char* store) {
    kestrin_options options;
    memset(&options, 0, sizeof options);
    options.size = sizeof options;
    options.product = product;
    options.product_size = strlen(product);
    options.store = store;
    options.store_size = strlen(store);
    return options;
}

#endif
