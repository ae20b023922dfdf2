#pragma once

// The refusal of a product name that could name another place, in the one
// message that the durable settings and the machine record give alike.

#include <stdexcept>
#include <string>

#include <kestrin/services/Names.h>

namespace Kestrin::App {

inline void CheckProductName(const std::string& product) {
    const std::string fault = ProductNameFault(product);
    if (!fault.empty()) throw std::invalid_argument(fault);
}

}  // namespace Kestrin::App
