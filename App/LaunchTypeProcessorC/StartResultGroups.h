#pragma once

// The groups of kestrin_start_result's fields, which decide how much of a
// host's struct the library reads and writes: the one rule that the size
// check, kestrin_start and kestrin_start_json share.

#include <cstddef>
#include <cstdint>

#include <kestrin/launch_type_processor.h>

namespace Kestrin::C {

// The first group ends with the application's previous version, where the
// struct of a host built before the launch facts ends; the launch facts are
// the second group.
constexpr std::size_t kStartResultFirstEnd =
    offsetof(kestrin_start_result, previous_application_version) + KESTRIN_VERSION_TEXT_SIZE;
constexpr std::size_t kLaunchFactsBegin = offsetof(kestrin_start_result, product_launch_count);
constexpr std::size_t kLaunchFactsEnd =
    offsetof(kestrin_start_result, installation_record_source) + sizeof(std::int32_t);

// The bytes of a host's struct of `size` bytes that the library fills and
// reads: its whole groups, and for a struct at least as long as this
// header's, the whole of this header's. `size` is one that the group rule
// accepted.
constexpr std::size_t StartResultCovered(std::size_t size) {
    if (size >= sizeof(kestrin_start_result)) return sizeof(kestrin_start_result);
    if (size >= kLaunchFactsEnd) return kLaunchFactsEnd;
    return kStartResultFirstEnd;
}

}  // namespace Kestrin::C
