// A host whose four services are all its own: it needs nothing of the package
// but the core.
#include <cstdint>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include <kestrin/LaunchTypeProcessor.h>
#include <kestrin/host/Version.h>

using namespace Kestrin;

// One set of methods serves both interfaces, so the same class can stand for the product's store
// and the application's. Texts and numbers live in separate maps, and a bool is kept as the number
// 0 or 1.
class MapStore final : public App::IProductSettingsManager,
                       public App::IApplicationSettingsManager {
public:
    bool contains(const std::string& key) const override {
        return texts_.count(key) || ints_.count(key);
    }
    bool remove(const std::string& key) override {
        // The sum, unlike a logical or, runs both erasures. A key can be in both maps, since
        // setting a text leaves a number under the same key in place.
        return texts_.erase(key) + ints_.erase(key) > 0;
    }
    void setInt(const std::string& key, std::int32_t value) override { ints_[key] = value; }
    void setString(const std::string& key, const std::string& value) override {
        texts_[key] = value;
    }
    void setBool(const std::string& key, bool value) override { ints_[key] = value; }
    void setInt64(const std::string& key, std::int64_t value) override {
        ints_[key] = static_cast<std::int32_t>(value);
    }
    bool getBool(const std::string& key, bool fallback) const override {
        // The fallback passes through getInt as 0 or 1 and comes back unchanged. A key that holds
        // only a text counts as missing here.
        return getInt(key, fallback) != 0;
    }
    std::int64_t getInt64(const std::string& key, std::int64_t fallback) const override {
        return ints_.count(key) ? ints_.at(key) : fallback;
    }
    std::int32_t getInt(const std::string& key, std::int32_t fallback) const override {
        return ints_.count(key) ? ints_.at(key) : fallback;
    }
    std::string getString(const std::string& key, const std::string& fallback) const override {
        return texts_.count(key) ? texts_.at(key) : fallback;
    }

private:
    std::map<std::string, std::string> texts_;
    std::map<std::string, std::int32_t> ints_;
};

// Both launches in main read the same instant, so the difference between their results cannot come
// from time passing.
class StoppedClock final : public Time::ISystemClock {
public:
    Time::TimePoint now() const override { return Time::TimePoint{1798761600, 0}; }
    // The nanoseconds are dropped here, and fromTimeT sets them to 0, so whole seconds survive the
    // way there and back.
    std::int64_t toTimeT(const Time::TimePoint& instant) const override { return instant.seconds; }
    Time::TimePoint fromTimeT(std::int64_t seconds) const override {
        return Time::TimePoint{seconds, 0};
    }
};

class Build final : public App::ICustomizationManager {
public:
    std::string getProductName() const override { return "Consumer"; }
    std::string getProductId() const override { return "consumer"; }
    std::string getPublisher() const override { return ""; }
    std::string getMail() const override { return ""; }
    std::string getPatents() const override { return ""; }
    std::string getMainAppIpcId() const override { return ""; }
    std::string getBundleName() const override { return ""; }
    std::string getVendorProductModel() const override { return ""; }
    std::int32_t getArchitectBits() const override { return 64; }
    // Gives the components 3, 1 and 4, which main expects to find in the product's store as
    // "3-1-4".
    Core::Version getVersion() const override {
        return Core::Util::VersionFromString("3.1.4", ".");
    }
};

int main() {
    // Two separate objects, so a key written for the product is not seen in the application's
    // store.
    const auto product = std::make_shared<MapStore>();
    const auto application = std::make_shared<MapStore>();
    const auto customization = std::make_shared<Build>();
    const auto clock = std::make_shared<StoppedClock>();

    // Both processors work on the same stores, which start out empty. What the first one records
    // there is what makes the second a usual launch, so their order matters.
    const App::LaunchTypeProcessor first(product, application, customization, clock);
    const App::LaunchTypeProcessor second(product, application, customization, clock);
    // The results are asked for from left to right, the first processor's before the second's.
    // Nothing in main writes "Version", so finding it shows that a processor stored it.
    const bool ok = first.getProductLaunchType() == App::LaunchType::JustInstalled &&
                    second.getProductLaunchType() == App::LaunchType::UsualLaunch &&
                    product->getString("Version", "") == "3-1-4";
    std::cout << (ok ? "own services host: ok\n" : "own services host: unexpected launch types\n");
    return ok ? 0 : 1;
}
