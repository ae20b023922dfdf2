#pragma once

// The start result between the C++ interface and the C struct: the one place
// where a field of StartResult meets kestrin_start_result.

#include <kestrin/LaunchStart.h>
#include <kestrin/launch_type_processor.h>

namespace Kestrin::C {

// `started` as the C struct, every field filled and `size` this header's
// struct. Throws std::logic_error for a history longer than the struct
// holds, which the start never gives.
kestrin_start_result StartResultFields(const App::StartResult& started);

// The C struct as a StartResult, with its launch facts. Throws
// std::invalid_argument for a history count or a record source out of its
// range.
App::StartResult StartResultOf(const kestrin_start_result& filled);

}  // namespace Kestrin::C
