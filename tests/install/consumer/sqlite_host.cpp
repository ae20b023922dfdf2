// A host on the SqliteStore component: two starts over a database that it
// creates in the folder given as its argument, each in its own transaction,
// as concurrent starts need.
#include <iostream>
#include <memory>
#include <string>

#include <kestrin/LaunchTypeProcessor.h>
#include <kestrin/services/FixedClock.h>
#include <kestrin/services/FixedCustomizationManager.h>
#include <kestrin/services/SqliteProductSettings.h>

using namespace Kestrin;

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const auto settings = App::SqliteProductSettings::open(std::string(argv[1]) + "/settings.db");
    const auto customization =
        std::make_shared<App::FixedCustomizationManager>(Core::Version{2, 0, 1});
    const auto clock = std::make_shared<Time::FixedClock>(1798761600);
    for (const char* expected : {"JustInstalled", "UsualLaunch"}) {
        const auto transaction = settings->beginTransaction();
        const App::LaunchTypeProcessor launch(
            transaction->productStore(), transaction->applicationStore("A"), customization, clock);
        if (App::LaunchTypeText(launch.getProductLaunchType()) != std::string(expected)) {
            std::cout << "sqlite host: expected " << expected << '\n';
            return 1;
        }
        transaction->commit();
    }
    std::cout << "sqlite host: ok\n";
    return 0;
}
