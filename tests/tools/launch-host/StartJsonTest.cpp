// The start's JSON line as its readers parse it: the fields in their order,
// texts escaped where JSON needs it, and a stored version that is not UTF-8
// still one line that a strict parser reads.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <kestrin/LaunchStart.h>

namespace Kestrin::App {
namespace {

struct LineCase {
    const char* name;
    std::string previousVersion;
    std::string expectedVersionField;  // as it stands in the line
};

class StartJsonLine : public testing::TestWithParam<LineCase> {};

TEST_P(StartJsonLine, IsOneLineWithItsVersionWrittenAsJsonReadsIt) {
    StartResult result;
    result.productLaunchType = LaunchType::Updated;
    result.applicationLaunchType = static_cast<LaunchType>(77);
    result.firstProductLaunch = false;
    result.firstApplicationLaunch = true;
    result.previousProductVersion = GetParam().previousVersion;
    result.previousApplicationVersion = "1.4.2";
    const std::string line = StartResultJson(result);
    EXPECT_EQ(line,
              "{\"product\":\"Updated\",\"application\":\"<UNKNOWN>\",\"firstProductLaunch\":false,"
              "\"firstApplicationLaunch\":true,\"previousProductVersion\":" +
                  GetParam().expectedVersionField + ",\"previousApplicationVersion\":\"1.4.2\"}");
    EXPECT_EQ(line.find('\n'), std::string::npos);
    // Whatever the stored bytes, a strict reader takes the line.
    const auto parsed = nlohmann::json::parse(line, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << line;
    EXPECT_EQ(parsed.size(), 6u);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, StartJsonLine,
    testing::Values(
        LineCase{"Empty", "", "\"\""}, LineCase{"Dotted", "1.5.0.12", "\"1.5.0.12\""},
        LineCase{"QuoteAndBackslash", "1\"2\\3", "\"1\\\"2\\\\3\""},
        LineCase{"ControlCharacters", std::string("a\nb\tc\x01", 6) + std::string(1, '\0'),
                 "\"a\\nb\\tc\\u0001\\u0000\""},
        LineCase{"UnicodeAsItIs", "1.0-\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
                 "\"1.0-\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
        LineCase{"StrayByte", "1\xff", "\"1\xef\xbf\xbd\""},
        LineCase{"CutCharacter", "1\xe2\x82", "\"1\xef\xbf\xbd\""},
        LineCase{"Surrogate", "\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
        LineCase{"Overlong", "\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""}),
    [](const testing::TestParamInfo<LineCase>& info) { return info.param.name; });

// The facts are in the line when the result holds them, whatever their
// values: a count of 0 or below is a count like any other.
TEST(StartJsonFacts, AreThereWhenTheResultHoldsThem) {
    struct Case {
        bool launchFacts;
        std::int64_t productLaunchCount;
        std::size_t fields;
    };
    for (const Case& c : {Case{true, 0, 19}, Case{true, -1, 19}, Case{true, 7, 19},
                          Case{false, 0, 6}, Case{false, 7, 6}}) {
        SCOPED_TRACE(std::to_string(c.launchFacts) + " " + std::to_string(c.productLaunchCount));
        StartResult result;
        result.launchFacts = c.launchFacts;
        result.productLaunchCount = c.productLaunchCount;
        const auto parsed = nlohmann::json::parse(StartResultJson(result));
        EXPECT_EQ(parsed.size(), c.fields);
        if (c.launchFacts) {
            EXPECT_EQ(parsed.at("productLaunchCount"), c.productLaunchCount);
        }
    }
}

}  // namespace
}  // namespace Kestrin::App
