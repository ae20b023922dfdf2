#pragma once

// The refusal of a product name that could name another place, in the one
// message that the durable settings and the machine record give alike.

#include <stdexcept>
#include <string>

#include <kestrin/LaunchStart.h>

namespace Kestrin::App {

inline void CheckProductName(const std::string& product) {
    if (!IsProductName(product)) {
        throw std::invalid_argument(
            "a product's name must be non-empty UTF-8 without NUL, slash or backslash, and not "
            "\".\" or \"..\"");
    }
}

}  // namespace Kestrin::App
