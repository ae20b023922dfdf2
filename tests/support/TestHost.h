#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <kestrin/services/InMemorySettingsStore.h>
#include "support/JournalingServices.h"

namespace Kestrin::App {
class LaunchTypeProcessor;
}

namespace Kestrin::Testing {

// What a test puts into a store before a start; an empty optional leaves the
// key absent.
struct StoreContents {
    std::optional<std::string> isRun;
    std::optional<std::string> version;
    std::optional<std::string> installDateTime;
    std::optional<std::string> dateTime;
    std::optional<std::int32_t> productInstallType;

    void applyTo(App::InMemorySettingsStore& store) const;
};

// A product store and an application store over in-memory data, a clock and
// a customization manager, all journaling into one CallJournal.
struct TestHost {
    static constexpr std::int64_t kDefaultSeconds = 1798761600;  // 2027-01-01 00:00:00 UTC

    explicit TestHost(Core::Version currentVersion = Core::Version{2, 5, 1},
                      std::int64_t seconds = kDefaultSeconds);

    // Constructs a processor over the host's services. A template, so that
    // this library needs none of the module: each program includes the
    // module's header and links the module its own way (the shared library,
    // or its objects).
    template <typename Processor = App::LaunchTypeProcessor>
    Processor start() const {
        return Processor(product, application, customization, clock);
    }

    // Replaces the application store by an empty one of another application.
    void switchToNewApplication();

    std::string productString(const std::string& key) const;
    std::string applicationString(const std::string& key) const;

    std::shared_ptr<CallJournal> journal = std::make_shared<CallJournal>();
    std::shared_ptr<App::InMemorySettingsStore> productData =
        std::make_shared<App::InMemorySettingsStore>();
    std::shared_ptr<App::InMemorySettingsStore> applicationData =
        std::make_shared<App::InMemorySettingsStore>();
    std::shared_ptr<JournalingStore> product;
    std::shared_ptr<JournalingStore> application;
    std::shared_ptr<JournalingCustomization> customization;
    std::shared_ptr<JournalingClock> clock;
};

}  // namespace Kestrin::Testing
