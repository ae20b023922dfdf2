/* Children of fork() made while another thread of their parent is inside
 * kestrin_start: each child starts at once, on the same store, and no start
 * of the parent's or of a child's is lost.
 *
 * The program's argument is the folder where its store goes. */
#define _POSIX_C_SOURCE 200809L

#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <kestrin/launch_type_processor.h>

#include "c_check.h"

enum { kChildren = 50 };

static char store[512];
static const kestrin_version kVersion = {{1, 4, 2, 0}, 3};
static volatile int stop_starting = 0;
static int parent_starts = 0;
static int parent_failures = 0;

static kestrin_options the_options(void) { return options_of("Fork Test", store); }

static kestrin_status start_app(const char* application, kestrin_start_result* result) {
    const kestrin_options options = the_options();
    memset(result, 0, sizeof *result);
    result->size = sizeof *result;
    return kestrin_start(&options, application, strlen(application), &kVersion, result);
}

/* The parent's other thread: one start after another, each of an
 * application of its own, so that every one can be looked for later. */
static void* keep_starting(void* unused) {
    (void)unused;
    while (!stop_starting) {
        char application[32];
        kestrin_start_result result;
        snprintf(application, sizeof application, "Parent %d", parent_starts);
        if (start_app(application, &result) == KESTRIN_OK) {
            ++parent_starts;
        } else {
            ++parent_failures;
        }
    }
    return NULL;
}

/* A child's one start: 0 when it was made and was the application's first. */
static int child_starts(int index) {
    char application[32];
    kestrin_start_result result;
    kestrin_status status;
    snprintf(application, sizeof application, "Child %d", index);
    status = start_app(application, &result);
    if (status != KESTRIN_OK) {
        printf("child %d: status %d: %s\n", index, (int)status, kestrin_last_error());
        return 1;
    }
    return result.first_application_launch == 1 ? 0 : 2;
}

/* True when `application` was started before: its start now is usual. */
static int was_recorded(const char* application) {
    kestrin_start_result result;
    return start_app(application, &result) == KESTRIN_OK && result.first_application_launch == 0;
}

int main(int argc, char** argv) {
    pthread_t starter;
    pid_t children[kChildren];
    int refused = 0;
    int lost = 0;
    int index;
    kestrin_start_result result;
    if (argc != 2) {
        printf("usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    snprintf(store, sizeof store, "%s/fork", argv[1]);

    begin_case("children forked while the parent starts");
    CHECK(start_app("First", &result) == KESTRIN_OK);
    CHECK(pthread_create(&starter, NULL, keep_starting, NULL) == 0);
    for (index = 0; index < kChildren; ++index) {
        const struct timespec pause = {0, 2000000};
        fflush(stdout);
        children[index] = fork();
        if (children[index] == 0) _exit(child_starts(index));
        CHECK(children[index] > 0);
        nanosleep(&pause, NULL);
    }
    for (index = 0; index < kChildren; ++index) {
        int status = 0;
        if (children[index] <= 0) continue;
        CHECK(waitpid(children[index], &status, 0) == children[index]);
        if (WIFSIGNALED(status)) {
            printf("child %d: killed by signal %d\n", index, WTERMSIG(status));
            ++refused;
        } else if (WEXITSTATUS(status) != 0) {
            printf("child %d: exit status %d\n", index, WEXITSTATUS(status));
            ++refused;
        }
    }
    stop_starting = 1;
    CHECK(pthread_join(starter, NULL) == 0);
    CHECK(refused == 0);
    CHECK(parent_failures == 0);
    CHECK(parent_starts > 0);
    printf("%d of %d children could not start; the parent started %d times meanwhile\n", refused,
           kChildren, parent_starts);

    begin_case("nothing lost, once every connection is closed");
    for (index = 0; index < kChildren; ++index) {
        char application[32];
        snprintf(application, sizeof application, "Child %d", index);
        if (!was_recorded(application)) ++lost;
    }
    for (index = 0; index < parent_starts; ++index) {
        char application[32];
        snprintf(application, sizeof application, "Parent %d", index);
        if (!was_recorded(application)) ++lost;
    }
    CHECK(lost == 0);

    if (failures) {
        printf("%d check(s) failed\n", failures);
        return 1;
    }
    printf("all checks passed\n");
    return 0;
}
