// The start's JSON line, which the one-call start writes by hand, against
// the JSON library that writes launch-host's other output: every text comes
// out as that library writes it, so that a reader of both meets one JSON.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <kestrin/LaunchStart.h>

namespace Kestrin::App {
namespace {

std::string libraryLine(const StartResult& result) {
    nlohmann::ordered_json answer;
    answer["product"] = LaunchTypeText(result.productLaunchType);
    answer["application"] = LaunchTypeText(result.applicationLaunchType);
    answer["firstProductLaunch"] = result.firstProductLaunch;
    answer["firstApplicationLaunch"] = result.firstApplicationLaunch;
    answer["previousProductVersion"] = result.previousProductVersion;
    answer["previousApplicationVersion"] = result.previousApplicationVersion;
    return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Every text of one and two bytes, and every one of three whose first byte
// starts a longer character or none: each way a character is cut short,
// formed too long or out of range, and each byte that JSON escapes.
std::vector<std::string> texts() {
    std::vector<std::string> made;
    for (int first = 0; first < 256; ++first) {
        made.push_back(std::string(1, static_cast<char>(first)));
        for (int second = 0; second < 256; ++second) {
            made.push_back({static_cast<char>(first), static_cast<char>(second)});
        }
    }
    for (const int lead : {0xC2, 0xDF, 0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF4, 0xF5}) {
        for (int second = 0x70; second < 0xD0; ++second) {
            for (int third = 0; third < 256; ++third) {
                made.push_back(
                    {static_cast<char>(lead), static_cast<char>(second), static_cast<char>(third)});
                // And the same again, followed by the continuation byte
                // that a four-byte character would need.
                made.push_back({static_cast<char>(lead), static_cast<char>(second),
                                static_cast<char>(third), '\x80'});
            }
        }
    }
    return made;
}

TEST(StartJson, WritesEveryTextAsTheJsonLibraryDoes) {
    StartResult result;
    result.productLaunchType = LaunchType::Updated;
    result.applicationLaunchType = static_cast<LaunchType>(77);
    result.firstProductLaunch = true;
    std::size_t differing = 0;
    for (const std::string& text : texts()) {
        result.previousProductVersion = text;
        result.previousApplicationVersion = "1.4.2" + text + "\"";
        const std::string line = StartResultJson(result);
        if (line != libraryLine(result) && ++differing <= 10) {
            ADD_FAILURE() << testing::PrintToString(text) << " gives " << line;
        }
    }
    EXPECT_EQ(differing, 0u);
}

}  // namespace
}  // namespace Kestrin::App
