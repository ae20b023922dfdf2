/* fork() and the host's log callback: a fork waits for no host code, a
 * child starts at once though a thread of its parent was inside glog, a
 * child forked from inside the log callback can exit, the callback runs
 * when the start's store is free again, and a child whose parent's other
 * thread held the C runtime's time-zone lock at the fork leaves the store
 * free. Each of these used to hang for good, or fail, with the store's
 * write lock held; a hang fails here by a bounded wait (or the program's
 * watchdog) instead.
 *
 *   c_fork_log_tests CASE FOLDER
 *   CASE  fork-waits-for-no-callback  the fork gate covers no host code
 *         child-starts-at-once        glog's lock does not pass to a child
 *         child-exits                 a child's exit waits for no parent lock
 *         callback-after-the-store    the callback holds nothing of the store
 *         child-past-time-zone-lock   a lock that the child can never take
 *                                     stops it before it holds the store
 * FOLDER is where the store goes. */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <kestrin/launch_type_processor.h>

#include "c_check.h"

/* Longer than any wait the library may make here (the default busy
 * timeout is 30 s, and nothing here waits for another process). */
enum { kHangSeconds = 20 };

static char store[512];
static const kestrin_version kVersion = {{1, 4, 2, 0}, 3};

static kestrin_status start_waiting(const char* application, uint32_t busy_timeout_ms,
                                    kestrin_start_result* result) {
    kestrin_options options = options_of("Fork Log Test", store);
    options.busy_timeout_ms = busy_timeout_ms;
    memset(result, 0, sizeof *result);
    result->size = sizeof *result;
    return kestrin_start(&options, application, strlen(application), &kVersion, result);
}

static kestrin_status start_app(const char* application, kestrin_start_result* result) {
    return start_waiting(application, 0, result);
}

/* Waits up to kHangSeconds for `child`, killing it when it is still there:
 * its exit status, or -1 when it hung. */
static int bounded_wait(pid_t child) {
    int waited;
    for (waited = 0; waited < kHangSeconds * 100; ++waited) {
        const struct timespec pause = {0, 10000000};
        int status = 0;
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        if (done < 0 && errno != EINTR) return 129;
        nanosleep(&pause, NULL);
    }
    kill(child, SIGKILL);
    waitpid(child, NULL, 0);
    return -1;
}

/* Ends the program when what it waits for hangs. */
static const char* watched = "";
static void* watchdog(void* unused) {
    (void)unused;
    sleep(kHangSeconds);
    printf("hung for %d s: %s\n", kHangSeconds, watched);
    fflush(stdout);
    _exit(3);
    return NULL;
}

/* The first two cases: the record's callback waits for `held`, which the
 * main thread holds while it forks. */
static pthread_mutex_t held = PTHREAD_MUTEX_INITIALIZER;
static pthread_mutex_t signal_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t entered_changed = PTHREAD_COND_INITIALIZER;
static int entered = 0;
static int child_forks_in_callback = 0;
static int callback_child_status = -2;

static void KESTRIN_CALL on_record(void* context, int32_t severity, const char* message,
                                   size_t size) {
    (void)context;
    (void)severity;
    (void)message;
    (void)size;
    if (child_forks_in_callback) {
        /* Once only: the start's one record. */
        pid_t child;
        child_forks_in_callback = 0;
        fflush(stdout);
        child = fork();
        if (child == 0) exit(0); /* runs the library's static destructors */
        callback_child_status = child > 0 ? bounded_wait(child) : 130;
        return;
    }
    pthread_mutex_lock(&signal_mutex);
    entered = 1;
    pthread_cond_broadcast(&entered_changed);
    pthread_mutex_unlock(&signal_mutex);
    pthread_mutex_lock(&held);
    pthread_mutex_unlock(&held);
}

static kestrin_status logged_status = -1;
static void* start_logged(void* unused) {
    kestrin_start_result result;
    (void)unused;
    logged_status = start_app("Logged", &result);
    return NULL;
}

/* Until the other thread is inside the log callback; 0 when it never came. */
static int wait_for_callback(void) {
    struct timespec deadline;
    int came;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += kHangSeconds;
    pthread_mutex_lock(&signal_mutex);
    while (!entered) {
        if (pthread_cond_timedwait(&entered_changed, &signal_mutex, &deadline) == ETIMEDOUT) break;
    }
    came = entered;
    pthread_mutex_unlock(&signal_mutex);
    return came;
}

/* A fork while another thread is inside the log callback, which waits for
 * a lock that the forking thread holds; the child starts at once when
 * `child_starts`, else just ends. */
static void fork_while_in_callback(int child_starts) {
    pthread_t starter;
    pthread_t dog;
    pid_t child;
    int status;
    CHECK(kestrin_set_log_callback(on_record, NULL) == KESTRIN_OK);
    pthread_mutex_lock(&held);
    CHECK(pthread_create(&starter, NULL, start_logged, NULL) == 0);
    CHECK(wait_for_callback());
    watched = "fork() while another thread is inside the log callback";
    CHECK(pthread_create(&dog, NULL, watchdog, NULL) == 0);
    fflush(stdout);
    child = fork();
    if (child == 0) {
        kestrin_start_result result;
        kestrin_status started;
        if (!child_starts) _exit(0);
        started = start_app("Child", &result);
        if (started != KESTRIN_OK) {
            printf("child: status %d: %s\n", (int)started, kestrin_last_error());
            _exit(1);
        }
        _exit(result.first_application_launch == 1 ? 0 : 2);
    }
    CHECK(child > 0);
    pthread_mutex_unlock(&held);
    CHECK(pthread_join(starter, NULL) == 0);
    CHECK(logged_status == KESTRIN_OK);
    if (child > 0) {
        status = bounded_wait(child);
        if (status == -1) printf("the child hung\n");
        CHECK(status == 0);
    }
}

/* The callback of a start's record has another thread start the same
 * product, waiting a millisecond at most: that start finds the store free
 * only if the callback runs after the first start's transaction. */
static kestrin_status beside_status = -1;
static void* start_beside(void* unused) {
    kestrin_start_result result;
    (void)unused;
    beside_status = start_waiting("Beside", 1, &result);
    return NULL;
}

static int beside_records = 0;
static void KESTRIN_CALL start_beside_on_record(void* context, int32_t severity,
                                                const char* message, size_t size) {
    pthread_t beside;
    (void)context;
    (void)severity;
    (void)message;
    (void)size;
    if (beside_records++ > 0) return; /* the record of the start beside */
    if (pthread_create(&beside, NULL, start_beside, NULL) == 0) pthread_join(beside, NULL);
}

static void callback_after_the_store(void) {
    kestrin_start_result result;
    CHECK(kestrin_set_log_callback(start_beside_on_record, NULL) == KESTRIN_OK);
    CHECK(start_app("Logging", &result) == KESTRIN_OK);
    CHECK(beside_records == 2);
    if (beside_status != KESTRIN_OK) printf("beside: status %d\n", (int)beside_status);
    CHECK(beside_status == KESTRIN_OK);
}

/* The C runtime converts local time under a lock of its own, which a child
 * of fork() finds as the parent's threads left it. A thread that reads the
 * time zone from a pipe holds that lock until the pipe closes, and so for
 * good in a child forked meanwhile: the child can never convert a time, and
 * must not be holding the store when it finds that out. */
static char zone_pipe[600];
static void* read_zone(void* unused) {
    (void)unused;
    tzset();
    return NULL;
}

static void fork_past_time_zone_lock(void) {
    char zone[620];
    pthread_t reader;
    pid_t child;
    int writer = -1;
    int waited;
    int status;
    kestrin_start_result result;
    snprintf(zone_pipe, sizeof zone_pipe, "%s.zone", store);
    CHECK(mkfifo(zone_pipe, 0600) == 0);
    snprintf(zone, sizeof zone, ":%s", zone_pipe);
    CHECK(setenv("TZ", zone, 1) == 0);
    CHECK(pthread_create(&reader, NULL, read_zone, NULL) == 0);
    /* Open for writing once the reader has it open; the reader then waits,
     * inside tzset() and under the lock, for the zone's bytes. */
    for (waited = 0; writer < 0 && waited < kHangSeconds * 100; ++waited) {
        const struct timespec pause = {0, 10000000};
        writer = open(zone_pipe, O_WRONLY | O_NONBLOCK);
        if (writer < 0) nanosleep(&pause, NULL);
    }
    CHECK(writer >= 0);
    nanosleep(&(struct timespec){0, 50000000}, NULL);
    fflush(stdout);
    child = fork();
    if (child == 0) {
        close(writer);
        _exit(start_waiting("Child", 300, &result) == KESTRIN_OK ? 0 : 1);
    }
    CHECK(child > 0);
    /* Time for the child to reach the lock, and to take the store if it
     * were going to. */
    nanosleep(&(struct timespec){0, 500000000}, NULL);
    close(writer);
    CHECK(pthread_join(reader, NULL) == 0);
    CHECK(setenv("TZ", "UTC0", 1) == 0);
    tzset();
    /* The child is still there, stuck, and holds nothing of the store. */
    CHECK(waitpid(child, &status, WNOHANG) == 0);
    CHECK(start_waiting("After", 300, &result) == KESTRIN_OK);
    CHECK(result.first_application_launch == 1);
    kill(child, SIGKILL);
    waitpid(child, NULL, 0);
    unlink(zone_pipe);
}

int main(int argc, char** argv) {
    kestrin_start_result result;
    if (argc != 3) {
        printf("usage: %s CASE FOLDER\n", argv[0]);
        return 2;
    }
    snprintf(store, sizeof store, "%s/fork-log", argv[2]);
    CHECK(start_app("First", &result) == KESTRIN_OK);

    if (strcmp(argv[1], "fork-waits-for-no-callback") == 0) {
        begin_case("a fork made while another thread is in the log callback goes ahead");
        fork_while_in_callback(0);
    } else if (strcmp(argv[1], "child-starts-at-once") == 0) {
        begin_case("a child starts though a thread of its parent was inside glog at the fork");
        fork_while_in_callback(1);
    } else if (strcmp(argv[1], "child-exits") == 0) {
        begin_case("a child forked from inside the log callback exits");
        CHECK(kestrin_set_log_callback(on_record, NULL) == KESTRIN_OK);
        child_forks_in_callback = 1;
        CHECK(start_app("Forking", &result) == KESTRIN_OK);
        if (callback_child_status == -1) printf("the child hung in exit()\n");
        CHECK(callback_child_status == 0);
    } else if (strcmp(argv[1], "callback-after-the-store") == 0) {
        begin_case("the log callback runs once the start's store is free again");
        callback_after_the_store();
    } else if (strcmp(argv[1], "child-past-time-zone-lock") == 0) {
        begin_case("a child whose parent's thread held the time-zone lock leaves the store free");
        fork_past_time_zone_lock();
    } else {
        printf("unknown case %s\n", argv[1]);
        return 2;
    }
    CHECK(kestrin_set_log_callback(NULL, NULL) == KESTRIN_OK);

    if (failures) {
        printf("%d check(s) failed\n", failures);
        return 1;
    }
    printf("all checks passed\n");
    return 0;
}
