#pragma once

// Replaces the global allocation functions with ones that count. Include it
// in exactly one source file of a program.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace Kestrin::Testing {
inline std::atomic<std::int64_t> allocationCount{0};
}

// The replacements pair malloc with free; GCC cannot see that once it
// inlines them into a caller.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
    Kestrin::Testing::allocationCount.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
