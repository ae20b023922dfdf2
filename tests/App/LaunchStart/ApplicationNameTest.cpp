// startApplication, the C++ hosts' entry, refuses an application's name that
// breaks the rule with the rule's words and records nothing of the start:
// the library's own callers that checked the name already go round this
// check, so for a C++ host it is the only one.
#include <stdexcept>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <kestrin/LaunchStart.h>
#include <kestrin/services/SqliteProductSettings.h>

#include "support/TempFolder.h"

namespace Kestrin::App {
namespace {

using testing::HasSubstr;

TEST(ApplicationNameAtEntry, StartRefusesABadNameAndRecordsNothing) {
    Testing::TempFolder folder;
    const auto settings = SqliteProductSettings::open(folder / "settings.db");
    for (const std::string& application : {std::string(), std::string("Editor\\Tools"),
                                           std::string("a\0b", 3), std::string("\xff\xfe")}) {
        SCOPED_TRACE(testing::PrintToString(application));
        try {
            startApplication(*settings, application, Core::Version{1, 0, 0});
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& refused) {
            EXPECT_THAT(refused.what(), HasSubstr("an application's name must be"));
        }
    }
    // Not even the product's part of a start was recorded.
    EXPECT_TRUE(settings->applications().empty());
    const StartResult first = startApplication(*settings, "Editor", Core::Version{1, 0, 0});
    EXPECT_TRUE(first.firstProductLaunch);
    EXPECT_TRUE(first.firstApplicationLaunch);
}

}  // namespace
}  // namespace Kestrin::App
