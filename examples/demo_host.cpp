// A host that starts over in-memory stores and prints what the module decided.
#include <iostream>
#include <memory>

#include <glog/logging.h>

#include "App/LaunchTypeProcessor/LaunchTypeProcessor.h"
#include "host/FixedClock.h"
#include "host/FixedCustomizationManager.h"
#include "host/InMemorySettingsStore.h"

using namespace Kestrin;

int main(int, char** argv) {
    google::InitGoogleLogging(argv[0]);
    FLAGS_logtostderr = true;

    auto product = std::make_shared<App::InMemorySettingsStore>();
    auto application = std::make_shared<App::InMemorySettingsStore>();
    product->setString("DateTime", "2026-12-01T09:30:00.000000Z");
    auto customization = std::make_shared<App::FixedCustomizationManager>(Core::Version{1, 4, 2});
    auto clock = std::make_shared<Time::FixedClock>(1798761600);

    const App::LaunchTypeProcessor processor(product, application, customization, clock);
    std::cout << "product launch type:     " << static_cast<int>(processor.getProductLaunchType())
              << "\napplication launch type: "
              << static_cast<int>(processor.getApplicationLaunchType())
              << "\nfirst product launch:     " << std::boolalpha << processor.isFirstProductLaunch()
              << "\nfirst application launch: " << processor.isFirstApplicationLaunch() << '\n';
}
