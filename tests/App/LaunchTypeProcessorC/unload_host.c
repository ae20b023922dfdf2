/* A host that loads the C library at run time, by its path alone, as hosts
 * of other languages do: a worker thread calls into it and reads
 * kestrin_last_error, the host frees the library while the thread still
 * runs, and then the thread and the process must still be able to exit. The
 * library therefore keeps no per-thread object whose destructor would run
 * after it is gone. */
#include <stdio.h>
#include <string.h>

#include <kestrin/launch_type_processor.h>

#if defined(_WIN32)
#include <windows.h>
typedef HMODULE library_handle;
#else
#include <dlfcn.h>
#include <pthread.h>
typedef void* library_handle;
#endif

/* The test resolves both functions by name, so nothing but these types checks the calls. They have
   to agree with the library's header in parameters, return type and KESTRIN_CALL, or the call
   itself goes wrong. */
typedef kestrin_status(KESTRIN_CALL* start_function)(const kestrin_options*, const char*, size_t,
                                                     const kestrin_version*, kestrin_start_result*);
typedef const char*(KESTRIN_CALL* last_error_function)(void);

static start_function start;
static last_error_function last_error;
/* Written by the worker before it signals and read by main after the join, so it needs no lock of
   its own. */
static int worker_saw_error = 0;

#if defined(_WIN32)
static HANDLE called;
static HANDLE may_exit;

static DWORD WINAPI worker(LPVOID unused) {
    (void)unused;
    /* The null options make the call fail with a known status and leave a message. The message is
       read on the same thread straight after the failing call, while the library is still loaded. */
    worker_saw_error =
        start(NULL, "A", 1, NULL, NULL) == KESTRIN_NULL_ARGUMENT && strlen(last_error()) > 0;
    SetEvent(called);
    /* From the signal on, main may unload the library at any time, so the worker must not call
       start or last_error again, nor keep a pointer to the message. */
    WaitForSingleObject(may_exit, INFINITE);
    return 0;
}
#else
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
static int called = 0;
static int may_exit = 0;

static void* worker(void* unused) {
    (void)unused;
    worker_saw_error =
        start(NULL, "A", 1, NULL, NULL) == KESTRIN_NULL_ARGUMENT && strlen(last_error()) > 0;
    pthread_mutex_lock(&lock);
    called = 1;
    /* Both flags share one condition variable, so every wait loops on its own flag and a spurious
       or unrelated wake-up does no harm. */
    pthread_cond_broadcast(&changed);
    while (!may_exit) pthread_cond_wait(&changed, &lock);
    pthread_mutex_unlock(&lock);
    return NULL;
}
#endif

int main(int argc, char** argv) {
    library_handle library;
    if (argc != 2) {
        printf("usage: %s LIBRARY\n", argv[0]);
        return 2;
    }
#if defined(_WIN32)
    {
        /* The size counts the terminating null, so a path of more than 1023 UTF-16 units fails to
           convert and ends the program with 2. */
        wchar_t path[1024];
        if (!MultiByteToWideChar(CP_UTF8, 0, argv[1], -1, path, 1024)) return 2;
        library = LoadLibraryW(path);
    }
    if (!library) {
        printf("cannot load %s: error %lu\n", argv[1], (unsigned long)GetLastError());
        return 1;
    }
    start = (start_function)(void (*)(void))GetProcAddress(library, "kestrin_start");
    last_error = (last_error_function)(void (*)(void))GetProcAddress(library, "kestrin_last_error");
#else
    library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        printf("cannot load %s: %s\n", argv[1], dlerror());
        return 1;
    }
    *(void**)&start = dlsym(library, "kestrin_start");
    *(void**)&last_error = dlsym(library, "kestrin_last_error");
#endif
    if (!start || !last_error) {
        printf("the library lacks kestrin_start or kestrin_last_error\n");
        return 1;
    }

#if defined(_WIN32)
    {
        HANDLE thread;
        /* Manual-reset events that start unset: a signal sent before the other side waits is still
           seen. */
        called = CreateEventW(NULL, TRUE, FALSE, NULL);
        may_exit = CreateEventW(NULL, TRUE, FALSE, NULL);
        thread = CreateThread(NULL, 0, worker, NULL, 0, NULL);
        if (!thread) return 1;
        WaitForSingleObject(called, INFINITE);
        if (!FreeLibrary(library)) return 1;
        SetEvent(may_exit);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
#else
    {
        pthread_t thread;
        if (pthread_create(&thread, NULL, worker, NULL) != 0) return 1;
        pthread_mutex_lock(&lock);
        while (!called) pthread_cond_wait(&changed, &lock);
        pthread_mutex_unlock(&lock);
        /* The worker is blocked in its wait here, outside the library's code, so no frame on its
           stack returns into the unloaded library. */
        if (dlclose(library) != 0) return 1;
        pthread_mutex_lock(&lock);
        may_exit = 1;
        pthread_cond_broadcast(&changed);
        pthread_mutex_unlock(&lock);
        /* The worker's per-thread destructors run as it exits. One that pointed into the freed
           library would crash the process before the success line below is printed. */
        pthread_join(thread, NULL);
    }
#endif
    if (!worker_saw_error) {
        printf("the worker's call did not fail as it should\n");
        return 1;
    }
    printf("freed while a worker ran; the worker and the process exit\n");
    return 0;
}
