// A host that uses glog itself, and sets it up before the library's first
// start ("before") or after it ("after"): the library never sets glog up, so
// neither order aborts, and the start's record goes where the host's glog
// sends it. Its arguments: the order and where the product's store goes.
#include <cstring>
#include <iostream>
#include <string>

#include <glog/logging.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#include <kestrin/launch_type_processor.h>

namespace {

bool startOnce(const std::string& store) {
    kestrin_options options{};
    options.size = sizeof options;
    options.product = "Glog Host";
    options.product_size = std::strlen(options.product);
    options.store = store.c_str();
    options.store_size = store.size();
    const kestrin_version version{{1, 4, 2, 0}, 3};
    kestrin_start_result result{};
    result.size = sizeof result;
    const kestrin_status status = kestrin_start(&options, "Host", 4, &version, &result);
    if (status != KESTRIN_OK) {
        std::cout << "start failed: " << kestrin_last_error() << '\n';
        return false;
    }
    std::cout << "start: " << kestrin_launch_type_text(result.product_launch_type) << std::endl;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "before") != 0 && std::strcmp(argv[1], "after") != 0)) {
        std::cout << "usage: glog_host before|after STORE\n";
        return 2;
    }
    const bool before = std::strcmp(argv[1], "before") == 0;
#if defined(_WIN32)
    // Every run starts from no store: the prefix keeps the registry.
    if (std::strncmp(argv[2], "HKCU\\", 5) == 0) RegDeleteTreeA(HKEY_CURRENT_USER, argv[2] + 5);
#endif
    FLAGS_logtostderr = true;
    if (before) google::InitGoogleLogging(argv[0]);
    if (!startOnce(argv[2])) return 1;
    if (!before) google::InitGoogleLogging(argv[0]);
    LOG(INFO) << "the host's own record";
    if (!startOnce(argv[2])) return 1;
    google::ShutdownGoogleLogging();
    return 0;
}
