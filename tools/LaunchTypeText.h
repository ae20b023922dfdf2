#pragma once

#include <string>

#include "App/LaunchTypeProcessor/LaunchTypeProcessor.h"

namespace Kestrin::Tools {

// The name of a launch type as the module logs it; "<UNKNOWN>" for any value
// outside the named ones.
inline std::string launchTypeText(App::LaunchType type) {
    switch (type) {
        case App::LaunchType::JustInstalled: return "JustInstalled";
        case App::LaunchType::Reinstalled: return "Reinstalled";
        case App::LaunchType::Updated: return "Updated";
        case App::LaunchType::UsualLaunch: return "UsualLaunch";
        default: return "<UNKNOWN>";
    }
}

}  // namespace Kestrin::Tools
