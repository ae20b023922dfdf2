/* A host that uses SQLite itself and loads the C library at run time: it
 * starts once through the library, unloads it, and then opens a database of
 * its own through a named SQLite file layer, which makes SQLite walk its list
 * of layers. A layer that the library registered and left in that list would
 * point into unmapped memory by then. Loaded again, the library must start
 * as before.
 *   reload_host LIBRARY STORES */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include <sqlite3.h>

#include <kestrin/launch_type_processor.h>

typedef kestrin_status (*start_function)(const kestrin_options*, const char*, size_t,
                                         const kestrin_version*, kestrin_start_result*);

/* Loads the library, starts `application` on the store in `folder`, unloads
 * the library; the start's status, or -1 when the library cannot be used. */
static int start_once(const char* library_path, const char* folder, const char* application,
                      int* first_application_launch) {
    void* library = dlopen(library_path, RTLD_NOW | RTLD_LOCAL);
    start_function start;
    kestrin_options options;
    kestrin_version version = {{1, 4, 2, 0}, 3};
    kestrin_start_result result;
    int status;
    if (!library) {
        printf("cannot load %s: %s\n", library_path, dlerror());
        return -1;
    }
    *(void**)&start = dlsym(library, "kestrin_start");
    if (!start) {
        printf("the library lacks kestrin_start\n");
        dlclose(library);
        return -1;
    }
    memset(&options, 0, sizeof options);
    options.size = sizeof options;
    options.product = "ReloadHost";
    options.product_size = strlen(options.product);
    options.store = folder;
    options.store_size = strlen(folder);
    memset(&result, 0, sizeof result);
    result.size = sizeof result;
    status = start(&options, application, strlen(application), &version, &result);
    *first_application_launch = result.first_application_launch;
    if (dlclose(library) != 0) {
        printf("cannot unload the library: %s\n", dlerror());
        return -1;
    }
    return status;
}

int main(int argc, char** argv) {
    char store[4096];
    char own[4096];
    sqlite3* connection = NULL;
    int opened;
    int first = 0;
    if (argc != 3) {
        printf("usage: %s LIBRARY STORES\n", argv[0]);
        return 2;
    }
    snprintf(store, sizeof store, "%s/store", argv[2]);
    snprintf(own, sizeof own, "%s/own.db", argv[2]);
    if (start_once(argv[1], store, "First", &first) != KESTRIN_OK || !first) {
        printf("the first start failed\n");
        return 1;
    }
    opened = sqlite3_open_v2(own, &connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                             "unix-dotfile");
    if (opened != SQLITE_OK ||
        sqlite3_exec(connection, "CREATE TABLE t (x)", NULL, NULL, NULL) != SQLITE_OK) {
        printf("the host's own database failed: %s\n", sqlite3_errstr(opened));
        sqlite3_close(connection);
        return 1;
    }
    sqlite3_close(connection);
    if (start_once(argv[1], store, "Second", &first) != KESTRIN_OK || !first) {
        printf("the start after reloading failed\n");
        return 1;
    }
    printf("unloaded and loaded again; SQLite and the library still work\n");
    return 0;
}
