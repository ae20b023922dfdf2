// The project's own hosts know only the running version; the manager must
// not answer anything else with made-up text.
#include <stdexcept>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <kestrin/services/VersionCustomizationManager.h>

namespace Kestrin::App {
namespace {

// An exception of another type than std::logic_error leaves the loop and fails the test at once,
// so the queries after it go untried.
TEST(VersionCustomizationManager, AnswersTheVersionAndRefusesTheRest) {
    const VersionCustomizationManager manager(Core::Version{1, 4, 2});
    // The calls below go through the interface, as they would from code that holds no more than an
    // ICustomizationManager.
    const ICustomizationManager& customization = manager;
    EXPECT_EQ(customization.getVersion(), (Core::Version{1, 4, 2}));

    using Query = std::string (ICustomizationManager::*)() const;
    // A pointer to a member function cannot print itself, so each query carries its name as text,
    // both for the failure message and for the check of the exception's wording.
    const std::pair<Query, const char*> queries[] = {
        {&ICustomizationManager::getProductName, "getProductName"},
        {&ICustomizationManager::getProductId, "getProductId"},
        {&ICustomizationManager::getPublisher, "getPublisher"},
        {&ICustomizationManager::getMail, "getMail"},
        {&ICustomizationManager::getPatents, "getPatents"},
        {&ICustomizationManager::getMainAppIpcId, "getMainAppIpcId"},
        {&ICustomizationManager::getBundleName, "getBundleName"},
        {&ICustomizationManager::getVendorProductModel, "getVendorProductModel"},
    };
    for (const auto& [query, name] : queries) {
        try {
            (customization.*query)();
            // Records the failure without throwing a logic_error or leaving the loop, so the
            // remaining queries are still tried.
            ADD_FAILURE() << name << " answered";
        } catch (const std::logic_error& error) {
            // The refusal has to name the query that was asked: for getMail the text must contain
            // "getMail is not offered".
            EXPECT_THAT(error.what(), testing::HasSubstr(std::string(name) + " is not offered"));
        }
    }
    EXPECT_THROW(customization.getArchitectBits(), std::logic_error);
}

}  // namespace
}  // namespace Kestrin::App
