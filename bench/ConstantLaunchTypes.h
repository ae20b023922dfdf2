#pragma once

// A launch-type processor of constant answers in a shared library of its own,
// so that the benchmark has the floor of a query to measure the module's
// against.

#include <memory>

#include <kestrin/LaunchTypeProcessor.h>

namespace Kestrin::Bench {

// Answers every query with a constant, from a shared library of its own: a
// query through it costs exactly one virtual call across a library boundary,
// the least that any query of the interface can cost on a given machine.
std::unique_ptr<App::ILaunchTypeProcessor> makeConstantLaunchTypes();

}  // namespace Kestrin::Bench
