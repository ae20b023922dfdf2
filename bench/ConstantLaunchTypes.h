#pragma once

#include <memory>

#include <kestrin/LaunchTypeProcessor.h>

namespace Kestrin::Bench {

// Answers every query with a constant, from a shared library of its own: a
// query through it costs exactly one virtual call across a library boundary,
// the least that any query of the interface can cost on a given machine.
std::unique_ptr<App::ILaunchTypeProcessor> makeConstantLaunchTypes();

}  // namespace Kestrin::Bench
