// Every call of the durable start that takes a product's name refuses one
// that breaks the rule, with the rule's words and before it makes or reads
// anything, whether or not it is given a location: each checks the name
// once where it enters, and the calls beneath it take it as checked.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <kestrin/LaunchStart.h>

#include "support/TempFolder.h"

namespace Kestrin::App {
namespace {

using testing::HasSubstr;
namespace fs = std::filesystem;

struct Entry {
    const char* name;
    std::function<void(const std::string& product, const Testing::TempFolder& folder)> call;
};

class ProductNameAtEntry : public testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_STATE_HOME", (folder_ / "state").c_str(), 1);
        ::setenv("KESTRIN_MACHINE_RECORDS", (folder_ / "records").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("XDG_STATE_HOME");
        ::unsetenv("KESTRIN_MACHINE_RECORDS");
    }

    Testing::TempFolder folder_;
};

TEST_F(ProductNameAtEntry, EveryCallRefusesABadNameBeforeItTouchesAnything) {
    const Entry entries[] = {
        {"defaultSettingsLocation", [](auto& product, auto&) { defaultSettingsLocation(product); }},
        {"openDurableSettings at the default",
         [](auto& product, auto&) { openDurableSettings(product, ""); }},
        {"openDurableSettings at a location",
         [](auto& product, auto& folder) { openDurableSettings(product, folder / "store"); }},
        {"backupDurableSettings",
         [](auto& product, auto& folder) {
             backupDurableSettings(product, folder / "store", folder / "copy.db");
         }},
        {"restoreDurableSettings",
         [](auto& product, auto& folder) {
             restoreDurableSettings(product, folder / "store", folder / "copy.db");
         }},
        {"machineInstallationLocation",
         [](auto& product, auto&) { machineInstallationLocation(product); }},
        {"machineInstallationTime", [](auto& product, auto&) { machineInstallationTime(product); }},
        {"recordMachineInstallation",
         [](auto& product, auto&) { recordMachineInstallation(product, "2027-01-01T00:00:00Z"); }},
    };
    for (const char* product : {"", "..", "../elsewhere", "a/b", "a\\b"}) {
        for (const Entry& entry : entries) {
            SCOPED_TRACE(std::string(entry.name) + " of \"" + product + "\"");
            try {
                entry.call(product, folder_);
                ADD_FAILURE() << "accepted";
            } catch (const std::invalid_argument& refused) {
                EXPECT_THAT(refused.what(), HasSubstr("a product's name must be"));
            }
            EXPECT_TRUE(fs::is_empty(folder_.path()));
        }
    }
}

}  // namespace
}  // namespace Kestrin::App
