// A host with services of its own, built against the installed package.
#include <cstdint>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include <kestrin/LaunchTypeProcessor.h>
#include <kestrin/services/FixedClock.h>
#include <kestrin/services/FixedCustomizationManager.h>
#include <kestrin/host/Version.h>

using namespace Kestrin;

// Keeps everything in memory, for as long as the object lives. Texts go to one map, numbers and
// bools to the other, and a getter looks only in the map of its own kind.
class MapStore final : public App::IProductSettingsManager, public App::IApplicationSettingsManager {
public:
    bool contains(const std::string& key) const override { return texts_.count(key) || ints_.count(key); }
    // Both maps must be cleared, as one key may hold a text and a number at once; the result is
    // true if either had it.
    bool remove(const std::string& key) override { return texts_.erase(key) + ints_.erase(key) > 0; }
    void setInt(const std::string& key, std::int32_t value) override { ints_[key] = value; }
    void setString(const std::string& key, const std::string& value) override { texts_[key] = value; }
    void setBool(const std::string& key, bool value) override { ints_[key] = value; }
    void setInt64(const std::string& key, std::int64_t value) override {
        ints_[key] = static_cast<std::int32_t>(value);
    }
    // Any number other than 0 reads as true, and a missing key gives the fallback back by way of 0
    // or 1.
    bool getBool(const std::string& key, bool fallback) const override { return getInt(key, fallback) != 0; }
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

int main() {
    const auto product = std::make_shared<MapStore>();
    // A store of its own, so that the product's keys and the application's cannot overwrite each
    // other.
    const auto application = std::make_shared<MapStore>();
    // The version is parsed at the dots, but the check below expects it stored with dashes, as
    // "3-1-4".
    const auto customization = std::make_shared<App::FixedCustomizationManager>(
        Core::Util::VersionFromString("3.1.4", "."));
    const auto clock = std::make_shared<Time::FixedClock>(1798761600);

    // The first processor meets empty stores and the second meets what the first left in them;
    // with fresh stores for each, the second could not be expected to report a usual launch.
    const App::LaunchTypeProcessor first(product, application, customization, clock);
    const App::LaunchTypeProcessor second(product, application, customization, clock);
    // The version is read from the store only after both launch types have matched, and the
    // fallback "" makes a missing key fail the comparison.
    const bool ok = first.getProductLaunchType() == App::LaunchType::JustInstalled &&
                    second.getProductLaunchType() == App::LaunchType::UsualLaunch &&
                    product->getString("Version", "") == "3-1-4";
    std::cout << (ok ? "consumer host: ok\n" : "consumer host: unexpected launch types\n");
    // The exit code carries the result, so a caller need not read the printed line.
    return ok ? 0 : 1;
}
