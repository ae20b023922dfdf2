#pragma once

// The customization manager of the project's own hosts, the C interface and
// launch-host, which know only the running version.

#include <stdexcept>
#include <string>

#include <kestrin/host/ICustomizationManager.h>

namespace Kestrin::App {

// The customization manager of a host that knows only the running build's
// version, which is all the module asks for. Every other query says that it
// is not offered: a module that came to ask for more must not be answered
// with made-up identities.
class VersionCustomizationManager final : public ICustomizationManager {
public:
    explicit VersionCustomizationManager(const Core::Version& version) : version_(version) {}

    std::string getProductName() const override { notOffered("getProductName"); }
    std::string getProductId() const override { notOffered("getProductId"); }
    std::string getPublisher() const override { notOffered("getPublisher"); }
    std::string getMail() const override { notOffered("getMail"); }
    std::string getPatents() const override { notOffered("getPatents"); }
    std::string getMainAppIpcId() const override { notOffered("getMainAppIpcId"); }
    std::string getBundleName() const override { notOffered("getBundleName"); }
    std::string getVendorProductModel() const override { notOffered("getVendorProductModel"); }
    std::int32_t getArchitectBits() const override { notOffered("getArchitectBits"); }
    Core::Version getVersion() const override { return version_; }

private:
    [[noreturn]] static void notOffered(const char* operation) {
        throw std::logic_error(std::string("customization manager: ") + operation +
                               " is not offered; only the running version is known");
    }

    Core::Version version_;
};

}  // namespace Kestrin::App
