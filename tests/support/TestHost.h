#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <kestrin/services/InMemorySettingsStore.h>

#include "support/JournalingServices.h"

namespace Kestrin::App {
class LaunchTypeProcessor;
}

namespace Kestrin::Testing {

// What a test puts into a store before a start; a setter never called, or
// called with an empty optional, leaves the key absent. Four of the keys hold
// texts, so the contents are built by setters named for the keys rather than
// from a list in which two swapped values would go unnoticed:
//
//     StoreContents().isRun("true").version("2.5.1").productInstallType(3)
class StoreContents {
public:
    StoreContents& isRun(std::optional<std::string> text) { return set(isRun_, std::move(text)); }
    StoreContents& version(std::optional<std::string> text) {
        return set(version_, std::move(text));
    }
    StoreContents& installDateTime(std::optional<std::string> text) {
        return set(installDateTime_, std::move(text));
    }
    StoreContents& dateTime(std::optional<std::string> text) {
        return set(dateTime_, std::move(text));
    }
    StoreContents& productInstallType(std::optional<std::int32_t> value) {
        return set(productInstallType_, value);
    }

    const std::optional<std::string>& dateTime() const { return dateTime_; }

    void applyTo(App::InMemorySettingsStore& store) const;

private:
    template <typename T>
    StoreContents& set(std::optional<T>& field, std::optional<T> value) {
        field = std::move(value);
        return *this;
    }

    std::optional<std::string> isRun_;
    std::optional<std::string> version_;
    std::optional<std::string> installDateTime_;
    std::optional<std::string> dateTime_;
    std::optional<std::int32_t> productInstallType_;
};

// The product's installation timestamp in the stores that tests fill.
inline const std::string kInstalledAt = "2026-11-30T08:00:00Z";

// A product store after a start recorded at TestHost's default version, with
// kInstalledAt as "DateTime" and as its copy: on its own, a usual launch. A
// case changes what it is about, as in usualProductStore(1).version("2.4.0").
StoreContents usualProductStore(std::optional<std::int32_t> installType = std::nullopt);

// An application store of that product after a recorded start: on its own, a
// usual launch.
StoreContents usualApplicationStore();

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
