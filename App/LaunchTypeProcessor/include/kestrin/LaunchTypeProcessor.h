#pragma once

// The module's interface: the launch types, the queries about one start, and
// LaunchTypeProcessor, which decides both launch types once, at construction,
// over the host's stores and records them there.

#include <cstdint>
#include <memory>

#include <kestrin/LaunchTypeProcessorExport.h>
#include <kestrin/host/ICustomizationManager.h>
#include <kestrin/host/ISettingsManager.h>
#include <kestrin/host/ISystemClock.h>

namespace Kestrin::App {

// How this start relates to the installation. Stored as a signed 32-bit
// integer; any integer is accepted, and values other than the named ones
// have no meaning of their own.
enum class LaunchType : std::int32_t {
    Undetermined = 0,
    JustInstalled = 1,
    Reinstalled = 2,
    Updated = 3,
    UsualLaunch = 4,
};

// The text of a launch type, as the module's log line gives it:
// "JustInstalled", "Reinstalled", "Updated" or "UsualLaunch" for those four,
// and "<UNKNOWN>" for every other value, Undetermined included. Inline, so
// that hosts use it without a further export of the module.
constexpr const char* LaunchTypeText(LaunchType type) noexcept {
    switch (type) {
        case LaunchType::JustInstalled: return "JustInstalled";
        case LaunchType::Reinstalled: return "Reinstalled";
        case LaunchType::Updated: return "Updated";
        case LaunchType::UsualLaunch: return "UsualLaunch";
        default: return "<UNKNOWN>";
    }
}

// The answers about one start of the product and of the running application.
// Implementations are immutable once built; every query is safe to call from
// several threads at once.
class ILaunchTypeProcessor {
public:
    virtual ~ILaunchTypeProcessor() = default;

    // True when the product launch type is JustInstalled or Updated.
    virtual bool isFirstProductLaunch() const = 0;
    // True when the application launch type is JustInstalled or Updated.
    virtual bool isFirstApplicationLaunch() const = 0;

    // One of JustInstalled, Reinstalled, Updated and UsualLaunch.
    virtual LaunchType getProductLaunchType() const = 0;
    // A named launch type, or the integer that the product store last
    // recorded as its install type, which may be any value.
    virtual LaunchType getApplicationLaunchType() const = 0;
};

// Decides, once, how this start relates to the installation, and records it.
//
// This is a C++ binary interface: the module exports GCC-mangled names, its
// virtual tables follow GCC's layout and its signatures carry libstdc++'s
// std::shared_ptr and std::string. A host must be built with the same
// toolchain family (GCC or Clang with libstdc++; on Windows the same
// mingw-w64 toolchain) to use it.
//
// The constructor does all of the work, synchronously on the caller's thread:
// it reads what earlier starts left in the two stores, gets the current
// version from `customization` and the local date and time from `clock`,
// decides the product and the application launch types, writes one
// informational log line with both, and writes back into the stores what
// makes the next start over them a usual launch.
//
// The constructor keeps none of the four services; the host may destroy them
// once it returns. An empty pointer among them throws std::invalid_argument
// before any service is called. Any exception thrown by a service passes to
// the caller unchanged; writes made before it stay in the stores.
//
// The queries only read what the constructor decided: they make no host
// call and do not allocate.
class LAUNCHTYPEPROCESSOR_EXPORT LaunchTypeProcessor : public ILaunchTypeProcessor {
public:
    LaunchTypeProcessor(const std::shared_ptr<IProductSettingsManager>& productSettings,
                        const std::shared_ptr<IApplicationSettingsManager>& applicationSettings,
                        const std::shared_ptr<ICustomizationManager>& customization,
                        const std::shared_ptr<Time::ISystemClock>& clock);
    ~LaunchTypeProcessor() override;

    LaunchTypeProcessor(const LaunchTypeProcessor&) = delete;
    LaunchTypeProcessor& operator=(const LaunchTypeProcessor&) = delete;
    LaunchTypeProcessor(LaunchTypeProcessor&&) = delete;
    LaunchTypeProcessor& operator=(LaunchTypeProcessor&&) = delete;

    // Both decide through the virtual getters, so that a derived class's
    // override is honoured.
    bool isFirstProductLaunch() const override;
    bool isFirstApplicationLaunch() const override;

    LaunchType getProductLaunchType() const override;
    LaunchType getApplicationLaunchType() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Kestrin::App
