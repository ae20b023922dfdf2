// A C++ host that names no store: one start of APPLICATION of the product
// "LaunchHost" at VERSION on the product's default store, printed as
// `launch-host start --json` prints it.
//   cpp_client APPLICATION VERSION
#include <exception>
#include <iostream>
#include <stdexcept>

#include <glog/logging.h>

#include <kestrin/LaunchStart.h>

using namespace Kestrin;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: cpp_client APPLICATION VERSION\n";
        return 2;
    }
    google::InitGoogleLogging(argv[0]);
    FLAGS_logtostderr = true;
    try {
        const auto settings = App::openDurableSettings("LaunchHost", "");
        App::startApplication(*settings, argv[1], Core::Util::VersionFromString(argv[2], "."),
                              [](const App::StartResult& start) {
                                  // StartResultJson, the one writer of the line, as launch-host's.
                                  std::cout << App::StartResultJson(start) << std::endl;
                                  if (!std::cout)
                                      throw std::runtime_error("cannot write the answer");
                              });
    } catch (const std::exception& failure) {
        std::cerr << "cpp_client: " << failure.what() << '\n';
        return 1;
    }
    return 0;
}
