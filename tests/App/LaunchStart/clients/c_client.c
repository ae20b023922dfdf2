/* A host of the C interface that names no store: one start of APPLICATION
 * of the product "LaunchHost" at VERSION on the product's default store,
 * printed as `launch-host start --json` prints it.
 *   c_client APPLICATION VERSION */
#include <stdio.h>
#include <string.h>

#include <kestrin/launch_type_processor.h>

static int32_t KESTRIN_CALL print(void* context, const kestrin_start_result* start) {
    char line[1024];
    (void)context;
    if (kestrin_start_json(start, line, sizeof line, NULL) != KESTRIN_OK) return 1;
    printf("%s\n", line);
    return fflush(stdout) != 0 || ferror(stdout);
}

int main(int argc, char** argv) {
    kestrin_options options;
    kestrin_start_result result;
    kestrin_version version;

    if (argc != 3) {
        fprintf(stderr, "usage: c_client APPLICATION VERSION\n");
        return 2;
    }
    if (kestrin_parse_version(argv[2], strlen(argv[2]), &version) != KESTRIN_OK) {
        fprintf(stderr, "c_client: %s\n", kestrin_last_error());
        return 2;
    }
    memset(&options, 0, sizeof options);
    options.size = sizeof options;
    options.product = "LaunchHost";
    options.product_size = strlen(options.product);
    options.deliver = print;
    memset(&result, 0, sizeof result);
    result.size = sizeof result;
    if (kestrin_start(&options, argv[1], strlen(argv[1]), &version, &result) != KESTRIN_OK) {
        fprintf(stderr, "c_client: %s\n", kestrin_last_error());
        return 1;
    }
    return 0;
}
