/*
 * Hands preset product details back through the host's interface. A ProductIdentity carries the
 * details; the manager takes one whole, or just a version with everything else left at its
 * defaults, and keeps it from construction on. Each getter then returns a copy of one stored
 * field, with nothing computed or looked up at call time.
 */
#pragma once

// A customization manager with fixed answers, for tests and demonstrations.

#include <cstdint>
#include <string>
#include <utility>

#include <kestrin/host/ICustomizationManager.h>

namespace Kestrin::App {

// What FixedCustomizationManager answers.
struct ProductIdentity {
    std::string productName;
    std::string productId;
    std::string publisher;
    std::string mail;
    std::string patents;
    std::string mainAppIpcId;
    std::string bundleName;
    std::string vendorProductModel;
    // Defaults to the pointer width of the build: 8 * 4 = 32 with four-byte pointers, 8 * 8 = 64
    // with eight-byte ones.
    std::int32_t architectBits = 8 * static_cast<std::int32_t>(sizeof(void*));
    Core::Version version;
};

// A customization manager that answers from a fixed ProductIdentity, for tests
// and demonstrations. Thread-safe: it never changes after construction.
class FixedCustomizationManager final : public ICustomizationManager {
public:
    explicit FixedCustomizationManager(ProductIdentity identity) : identity_(std::move(identity)) {}
    // The strings stay empty and architectBits keeps the build's own width.
    explicit FixedCustomizationManager(const Core::Version& version) {
        identity_.version = version;
    }

    std::string getProductName() const override { return identity_.productName; }
    std::string getProductId() const override { return identity_.productId; }
    std::string getPublisher() const override { return identity_.publisher; }
    std::string getMail() const override { return identity_.mail; }
    std::string getPatents() const override { return identity_.patents; }
    std::string getMainAppIpcId() const override { return identity_.mainAppIpcId; }
    std::string getBundleName() const override { return identity_.bundleName; }
    std::string getVendorProductModel() const override { return identity_.vendorProductModel; }
    std::int32_t getArchitectBits() const override { return identity_.architectBits; }
    Core::Version getVersion() const override { return identity_.version; }

private:
    ProductIdentity identity_;
};

}  // namespace Kestrin::App
