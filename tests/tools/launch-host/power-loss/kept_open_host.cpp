// A host that keeps its product's store open across several starts, as a
// long-lived process that starts its applications in turn would: one open,
// then one start of each APPLICATION:VERSION given, each printed as
// `launch-host start --json` prints it once the start has returned, so that
// a reader of its output knows which starts were complete.
//   kept_open_host STORE PRODUCT APPLICATION:VERSION...
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>

#include <glog/logging.h>

#include <kestrin/LaunchStart.h>
#include <kestrin/host/Version.h>

using namespace Kestrin;

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: kept_open_host STORE PRODUCT APPLICATION:VERSION...\n";
        return 2;
    }
    google::InitGoogleLogging(argv[0]);
    FLAGS_logtostderr = true;
    try {
        const auto settings = App::openDurableSettings(argv[2], argv[1]);
        for (int i = 3; i < argc; ++i) {
            const std::string start = argv[i];
            const auto colon = start.find(':');
            if (colon == std::string::npos) throw std::runtime_error("no version in " + start);
            const auto result =
                App::startApplication(*settings, start.substr(0, colon),
                                      Core::Util::VersionFromString(start.substr(colon + 1), "."));
            // After the start has returned, committed: the line tells so.
            std::cout << App::StartResultJson(result) << std::endl;
            if (!std::cout) throw std::runtime_error("cannot write the answer");
        }
    } catch (const std::exception& failure) {
        std::cerr << "kept_open_host: " << failure.what() << '\n';
        return 1;
    }
    return 0;
}
