/* A host of the C interface that names no store: one start of APPLICATION
 * of the product "LaunchHost" at VERSION on the product's default store,
 * printed as `launch-host start --json` prints it.
 *   c_client APPLICATION VERSION */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <kestrin/launch_type_processor.h>

static int32_t KESTRIN_CALL print(void* context, const kestrin_start_result* start) {
    (void)context;
    /* The versions here are the test's own, with nothing to escape. */
    printf(
        "{\"product\":\"%s\",\"application\":\"%s\",\"firstProductLaunch\":%s,"
        "\"firstApplicationLaunch\":%s,\"previousProductVersion\":\"%s\","
        "\"previousApplicationVersion\":\"%s\"}\n",
        kestrin_launch_type_text(start->product_launch_type),
        kestrin_launch_type_text(start->application_launch_type),
        start->first_product_launch ? "true" : "false",
        start->first_application_launch ? "true" : "false", start->previous_product_version,
        start->previous_application_version);
    return fflush(stdout) != 0 || ferror(stdout);
}

int main(int argc, char** argv) {
    kestrin_options options;
    kestrin_start_result result;
    kestrin_version version;
    char* part;

    if (argc != 3) {
        fprintf(stderr, "usage: c_client APPLICATION VERSION\n");
        return 2;
    }
    memset(&version, 0, sizeof version);
    for (part = strtok(argv[2], "."); part && version.count < 4; part = strtok(NULL, ".")) {
        version.components[version.count++] = (uint32_t)strtoul(part, NULL, 10);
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
