// The constant answers, compiled into the benchmarks' own shared library.
#include "ConstantLaunchTypes.h"

namespace Kestrin::Bench {
namespace {

// Holds no state and touches no store, so a query is nothing but the virtual call and a return.
// The unnamed namespace leaves the factory below as the one way to get an instance.
class ConstantLaunchTypes final : public App::ILaunchTypeProcessor {
public:
    bool isFirstProductLaunch() const override { return false; }
    bool isFirstApplicationLaunch() const override { return false; }
    App::LaunchType getProductLaunchType() const override { return App::LaunchType::UsualLaunch; }
    App::LaunchType getApplicationLaunchType() const override {
        return App::LaunchType::UsualLaunch;
    }
};

}  // namespace

std::unique_ptr<App::ILaunchTypeProcessor> makeConstantLaunchTypes() {
    return std::make_unique<ConstantLaunchTypes>();
}

}  // namespace Kestrin::Bench
