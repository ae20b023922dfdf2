#pragma once

#include <stdexcept>
#include <string>

#include <kestrin/services/Names.h>

namespace Kestrin::App {

inline void CheckProductName(const std::string& product) {
    const std::string fault = ProductNameFault(product);
    if (!fault.empty()) throw std::invalid_argument(fault);
}

}  // namespace Kestrin::App
