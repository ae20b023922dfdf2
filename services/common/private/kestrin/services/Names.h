#pragma once

// The rules for the names of products and applications, which every store,
// the one-call start, the C interface and launch-host check alike, so that a
// name valid on one platform is valid on every platform.

#include <string>

namespace Kestrin::App {

// Why `product` cannot name a product, or "" when it can: a product's name
// becomes one name in a path or a registry key, so it must be non-empty UTF-8
// without NUL, slash or backslash, and not "." or "..".
std::string ProductNameFault(const std::string& product);

// Why `application` cannot name an application, or "" when it can: a
// non-empty UTF-8 name without NUL or backslash, on every platform, since
// the registry cannot hold a backslash in the name of a key.
std::string ApplicationNameFault(const std::string& application);

}  // namespace Kestrin::App
