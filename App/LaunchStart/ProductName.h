#pragma once

#include <stdexcept>
#include <string>

#include <kestrin/services/Utf8.h>

namespace Kestrin::App {

// A product's name becomes one name in a path or a registry key: it must not
// be able to name another place.
inline void CheckProductName(const std::string& product) {
    if (product.empty() || product == "." || product == ".." || !IsUtf8(product, false) ||
        product.find_first_of("/\\") != std::string::npos) {
        throw std::invalid_argument(
            "a product's name must be non-empty UTF-8 without NUL, slash or backslash, and not "
            "\".\" or \"..\"");
    }
}

}  // namespace Kestrin::App
