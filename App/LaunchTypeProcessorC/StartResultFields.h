#pragma once

// The start result between the C++ interface and the C struct: the one place
// where a field of StartResult meets kestrin_start_result.

#include <cstddef>

#include <kestrin/LaunchStart.h>
#include <kestrin/launch_type_processor.h>

#include "StartResultGroups.h"

namespace Kestrin::C {

// `started` as the C struct, every field filled and `size` this header's
// struct. Throws std::logic_error for a history longer than the struct
// holds, which the start never gives.
kestrin_start_result StartResultFields(const App::StartResult& started);

// The C struct as a StartResult, reading only its first `covered` bytes
// (StartResultCovered): the fields of a group that is not covered keep
// StartResult's defaults. Throws std::invalid_argument for a history count
// or a record source out of its range.
App::StartResult StartResultOf(const kestrin_start_result& filled, std::size_t covered);

}  // namespace Kestrin::C
