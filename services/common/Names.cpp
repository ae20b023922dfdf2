// The product and application name rules, each with the one message that
// every caller gives for a name that breaks it.
#include <kestrin/services/Names.h>
#include <kestrin/services/Utf8.h>

namespace Kestrin::App {

std::string ProductNameFault(const std::string& product) {
    if (product.empty() || product == "." || product == ".." || !IsUtf8(product, false) ||
        product.find_first_of("/\\") != std::string::npos) {
        return "a product's name must be non-empty UTF-8 without NUL, slash or backslash, and "
               "not \".\" or \"..\"";
    }
    return {};
}

std::string ApplicationNameFault(const std::string& application) {
    if (application.empty() || application.find('\\') != std::string::npos ||
        !IsUtf8(application, false)) {
        return "an application's name must be non-empty UTF-8 without NUL or backslash";
    }
    return {};
}

}  // namespace Kestrin::App
