#pragma once

// What the module may ask a host about the product it runs; the module asks
// only for the running version.

#include <cstdint>
#include <string>

#include <kestrin/host/Version.h>

namespace Kestrin::App {

// What the host knows of the product that it runs: its identity and the
// version of the running build. Every operation is a pure query.
//
// The order of the declarations is part of the binary interface (getVersion
// has a fixed position in the table of virtual operations). Add new
// operations only at the end.
class ICustomizationManager {
public:
    virtual ~ICustomizationManager() = default;

    virtual std::string getProductName() const = 0;
    virtual std::string getProductId() const = 0;
    virtual std::string getPublisher() const = 0;
    virtual std::string getMail() const = 0;
    virtual std::string getPatents() const = 0;
    virtual std::string getMainAppIpcId() const = 0;
    virtual std::string getBundleName() const = 0;
    virtual std::string getVendorProductModel() const = 0;
    // 32 or 64: the bitness of the running build.
    virtual std::int32_t getArchitectBits() const = 0;

    // The version of the running build.
    virtual Core::Version getVersion() const = 0;

protected:
    ICustomizationManager() = default;
    ICustomizationManager(const ICustomizationManager&) = default;
    ICustomizationManager& operator=(const ICustomizationManager&) = default;
};

}  // namespace Kestrin::App
