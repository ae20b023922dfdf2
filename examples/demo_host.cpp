// A host that starts its applications several times over one product's
// in-memory stores and prints what the module decides at each start.
#include <cstdint>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include <glog/logging.h>

#include <kestrin/LaunchTypeProcessor.h>
#include <kestrin/services/FixedClock.h>
#include <kestrin/services/FixedCustomizationManager.h>
#include <kestrin/services/InMemorySettingsStore.h>

using namespace Kestrin;

namespace {

// Keeps one product store for all applications and one store per application name. They outlive
// the processors, which is how a later start finds what an earlier one recorded.
class DemoHost {
public:
    DemoHost() { installProduct("2026-12-01T09:30:00.000000Z"); }

    // What an installer does: a new installation timestamp.
    void installProduct(const std::string& timestamp) {
        product_->setString("DateTime", timestamp);
    }

    void start(const std::string& what, const std::string& application,
               const Core::Version& version) {
        // Indexing adds an empty pointer for a name not seen before, and the reference lets the
        // next line fill that slot. The second start of "A" therefore gets the store of the first.
        auto& store = applications_[application];
        if (!store) store = std::make_shared<App::InMemorySettingsStore>();
        // The counter is incremented before use, so the first start runs at the base time plus
        // 3600, the second at plus 7200, and no two starts share a time.
        const App::LaunchTypeProcessor processor(
            product_, store, std::make_shared<App::FixedCustomizationManager>(version),
            std::make_shared<Time::FixedClock>(1798761600 + 3600 * ++starts_));

        // A width applies to the next item only, so it is set again for each column, and the
        // version is joined into one string to be padded as a whole. The widths must match those
        // of the heading in main.
        std::cout << std::left << std::setw(34) << what << std::setw(6) << application
                  << std::setw(9)
                  << (std::to_string(version.component(0)) + "." +
                      std::to_string(version.component(1)) + "." +
                      std::to_string(version.component(2)))
                  << std::setw(15) << App::LaunchTypeText(processor.getProductLaunchType())
                  << std::setw(15) << App::LaunchTypeText(processor.getApplicationLaunchType())
                  << std::boolalpha << processor.isFirstProductLaunch() << '/'
                  << processor.isFirstApplicationLaunch() << '\n';
    }

private:
    std::shared_ptr<App::InMemorySettingsStore> product_ =
        std::make_shared<App::InMemorySettingsStore>();
    std::map<std::string, std::shared_ptr<App::InMemorySettingsStore>> applications_;
    std::int64_t starts_ = 0;
};

}  // namespace

int main(int, char** argv) {
    google::InitGoogleLogging(argv[0]);
    FLAGS_logtostderr = false;  // the table below shows what each record says
    FLAGS_stderrthreshold = google::GLOG_ERROR;
    // An empty destination keeps glog from writing a log file for INFO records, while the
    // threshold above keeps them off stderr.
    google::SetLogDestination(google::GLOG_INFO, "");

    std::cout << std::left << std::setw(34) << "start" << std::setw(6) << "app" << std::setw(9)
              << "version" << std::setw(15) << "product" << std::setw(15) << "application"
              << "first product/app\n";
    DemoHost host;
    // The order of these calls is the scenario: each start works on what the previous ones stored.
    // For example, B starts at 1.5.0 only after A has already brought that version to the shared
    // product store.
    host.start("fresh installation", "A", {1, 4, 2});
    host.start("usual start", "A", {1, 4, 2});
    host.start("second application", "B", {1, 4, 2});
    host.installProduct("2027-01-05T10:00:00.000000Z");
    host.start("after a reinstallation", "A", {1, 4, 2});
    host.start("second application, reinstalled", "B", {1, 4, 2});
    host.start("after an update", "A", {1, 5, 0});
    host.start("second application, updated", "B", {1, 5, 0});
    host.start("usual start", "B", {1, 5, 0});
}
