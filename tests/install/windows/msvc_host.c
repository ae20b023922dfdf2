/* A host as an MSVC toolchain builds it: compiled for the *-windows-msvc
 * targets and linked by lld-link with its default flags against the shipped
 * LaunchTypeProcessorC.lib alone. No C run-time library of a Windows SDK is
 * at hand here, so the few functions of msvcrt.dll that it calls are
 * declared below, and it names its own entry point.
 *
 * Prints the library's version, then a fresh start and a usual start of the
 * application "Editor" of the product "MsvcHost" on the store key of its
 * one argument, then the refusal of a start with an empty application. */
#include <stddef.h>
#include <stdint.h>

#include <kestrin/launch_type_processor.h>

int __cdecl printf(const char* format, ...);
void __cdecl exit(int status);
size_t __cdecl strlen(const char* text);
void* __cdecl memset(void* target, int value, size_t size);
int __cdecl __getmainargs(int* argc, char*** argv, char*** environment, int expand, int* new_mode);

/* One start, printed; its status. */
static kestrin_status start(const kestrin_options* options, const char* application, int number) {
    const kestrin_version version = {{1, 4, 2, 0}, 3};
    kestrin_start_result result;
    kestrin_status status;

    memset(&result, 0, sizeof result);
    result.size = sizeof result;
    status = kestrin_start(options, application, strlen(application), &version, &result);
    if (status != KESTRIN_OK) {
        printf("start %d: status %d: %s\n", number, (int)status, kestrin_last_error());
        return status;
    }
    printf("start %d: product %s, application %s%s\n", number,
           kestrin_launch_type_text(result.product_launch_type),
           kestrin_launch_type_text(result.application_launch_type),
           result.first_application_launch ? ", first launch" : "");
    return status;
}

int main(int argc, char** argv) {
    static const char product[] = "MsvcHost";
    kestrin_options options;
    int32_t major = 0, minor = 0, patch = 0;
    const char* text;

    if (argc != 2) {
        printf("usage: msvc_host STORE_KEY\n");
        return 2;
    }
    text = kestrin_library_version(&major, &minor, &patch);
    printf("library %s (%d.%d.%d)\n", text, (int)major, (int)minor, (int)patch);

    memset(&options, 0, sizeof options);
    options.size = sizeof options;
    options.product = product;
    options.product_size = sizeof product - 1;
    options.store = argv[1];
    options.store_size = strlen(argv[1]);
    if (start(&options, "Editor", 1) != KESTRIN_OK) return 1;
    if (start(&options, "Editor", 2) != KESTRIN_OK) return 1;
    return start(&options, "", 3) == KESTRIN_BAD_ARGUMENT ? 0 : 1;
}

/* The entry that a C run-time library would provide. */
int mainCRTStartup(void) {
    int argc = 0, new_mode = 0;
    char** argv = NULL;
    char** environment = NULL;
    if (__getmainargs(&argc, &argv, &environment, 0, &new_mode) != 0) exit(3);
    exit(main(argc, argv));
    return 0;
}
