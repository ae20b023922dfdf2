/* Keeps an installed demo product running, so that the installer tests can
 * play its setup and uninstall programs against files in use:
 *
 *   hold-product.exe FOLDER STORE READY RELEASE
 *
 * loads FOLDER\LaunchTypeProcessorC.dll and starts an application through
 * it on STORE, and, while that start holds the product's turn, runs
 * FOLDER\launch-host.exe start on the same store, which waits for the turn.
 * Once launch-host.exe has its DLLs loaded, the file READY is made; the
 * programs stay as they are until the file RELEASE appears (at most five
 * minutes, less than a test may take). Then the held start is given up, so
 * that it records nothing, launch-host.exe takes its turn and prints its
 * answer, and its exit code is this program's. A failure of its own exits
 * with 100 and a message. */
#include <stdio.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

/* After windows.h, whose types it uses. */
#include <tlhelp32.h>

#include <kestrin/launch_type_processor.h>

typedef kestrin_status(KESTRIN_CALL* start_function)(const kestrin_options*, const char*, size_t,
                                                     const kestrin_version*, kestrin_start_result*);
typedef const char*(KESTRIN_CALL* last_error_function)(void);

static const wchar_t* folder;
static const wchar_t* store;
static const wchar_t* ready;
static const wchar_t* release_file;
static PROCESS_INFORMATION host;
static int held;

static int fail(const char* what) {
    fprintf(stderr, "hold-product: %s (error %lu)\n", what, (unsigned long)GetLastError());
    fflush(stderr);
    return 100;
}

static int exists(const wchar_t* path) {
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

/* Whether the process has mapped a module of that name: until then its
 * loader has not run, and its DLLs are not in use yet. */
static int has_module(DWORD pid, const wchar_t* name) {
    MODULEENTRY32W entry;
    int found = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    entry.dwSize = sizeof entry;
    if (Module32FirstW(snapshot, &entry)) {
        do {
            found = _wcsicmp(entry.szModule, name) == 0;
        } while (!found && Module32NextW(snapshot, &entry));
    }
    CloseHandle(snapshot);
    return found;
}

static int32_t KESTRIN_CALL hold(void* context, const kestrin_start_result* result) {
    wchar_t command[2048];
    STARTUPINFOW startup;
    HANDLE marker;
    int waited;
    (void)context;
    (void)result;
    _snwprintf(command, 2048,
               L"\"%ls\\launch-host.exe\" start --store \"%ls\" --product Demo --app held "
               L"--version 1.0.0 --busy-timeout 600000 --json",
               folder, store);
    command[2047] = L'\0';
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    if (!CreateProcessW(NULL, command, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &host)) {
        fail("cannot run launch-host.exe");
        return 1;
    }
    for (waited = 0; !has_module(host.dwProcessId, L"LaunchTypeProcessor.dll"); waited += 20) {
        if (WaitForSingleObject(host.hProcess, 20) == WAIT_OBJECT_0 || waited > 60000) {
            fail("launch-host.exe did not come to wait for the product");
            TerminateProcess(host.hProcess, 100);
            return 1;
        }
    }
    marker = CreateFileW(ready, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (marker == INVALID_HANDLE_VALUE) {
        fail("cannot make the ready file");
        TerminateProcess(host.hProcess, 100);
        return 1;
    }
    CloseHandle(marker);
    held = 1;
    for (waited = 0; !exists(release_file) && waited < 300000; waited += 50) Sleep(50);
    return 1;
}

int wmain(int argc, wchar_t** argv) {
    wchar_t path[1024];
    HMODULE library;
    start_function start;
    last_error_function last_error;
    kestrin_options options;
    kestrin_version version = {{1, 0, 0, 0}, 3};
    kestrin_start_result result;
    char store_utf8[1024];
    kestrin_status status;
    DWORD code = 100;
    if (argc != 5) {
        fputs("usage: hold-product FOLDER STORE READY RELEASE\n", stderr);
        return 100;
    }
    folder = argv[1];
    store = argv[2];
    ready = argv[3];
    release_file = argv[4];
    _snwprintf(path, 1024, L"%ls\\LaunchTypeProcessorC.dll", folder);
    path[1023] = L'\0';
    library = LoadLibraryW(path);
    if (!library) return fail("cannot load the installed LaunchTypeProcessorC.dll");
    start = (start_function)(void (*)(void))GetProcAddress(library, "kestrin_start");
    last_error = (last_error_function)(void (*)(void))GetProcAddress(library, "kestrin_last_error");
    if (!start || !last_error) return fail("LaunchTypeProcessorC.dll lacks kestrin_start");

    if (!WideCharToMultiByte(CP_UTF8, 0, store, -1, store_utf8, sizeof store_utf8, NULL, NULL)) {
        return fail("the store's name");
    }
    memset(&options, 0, sizeof options);
    options.size = sizeof options;
    options.product = "Demo";
    options.product_size = 4;
    options.store = store_utf8;
    options.store_size = strlen(store_utf8);
    options.deliver = hold;
    memset(&result, 0, sizeof result);
    result.size = sizeof result;
    status = start(&options, "holder", 6, &version, &result);
    if (!held) {
        fprintf(stderr, "hold-product: the held start ended with %d: %s\n", (int)status,
                last_error());
        return 100;
    }
    if (status != KESTRIN_CALLBACK_FAILED) {
        fprintf(stderr, "hold-product: the held start recorded itself (%d)\n", (int)status);
        TerminateProcess(host.hProcess, 100);
        return 100;
    }
    WaitForSingleObject(host.hProcess, INFINITE);
    GetExitCodeProcess(host.hProcess, &code);
    fflush(stdout);
    return (int)code;
}
