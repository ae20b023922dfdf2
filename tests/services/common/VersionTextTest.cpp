// The version text rule, case by case: what it accepts is read as written,
// and what it refuses would otherwise have been read as some other version.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kestrin/services/VersionText.h>

namespace Kestrin::App {
namespace {

struct VersionCase {
    std::string text;
    // The components read, or none for a text that is refused.
    std::optional<std::vector<Core::Version::Component>> components;
};

std::ostream& operator<<(std::ostream& out, const VersionCase& c) {
    return out << testing::PrintToString(c.text);
}

using Components = std::vector<Core::Version::Component>;

const VersionCase kCases[] = {
    {"1", Components{1}},
    {"1.4.2", Components{1, 4, 2}},
    {"1-4-2", Components{1, 4, 2}},
    {"1.4-2.0", Components{1, 4, 2, 0}},
    {"0", Components{0}},
    {"007.010", Components{7, 10}},
    {"4294967295.0", Components{4294967295u, 0}},
    {"00000000004294967295", Components{4294967295u}},
    {"", std::nullopt},
    {"4294967296", std::nullopt},
    {"99999999999999999999", std::nullopt},
    {"1.2.3.4.5", std::nullopt},
    {"1..2", std::nullopt},
    {".1", std::nullopt},
    {"1.", std::nullopt},
    {"-1", std::nullopt},
    {"1_2", std::nullopt},
    {"1.4.2 ", std::nullopt},
    {" 1.4.2", std::nullopt},
    {"+1", std::nullopt},
    {"1.4b", std::nullopt},
    {"garbage", std::nullopt},
    {std::string("1\0", 2), std::nullopt},
    // Digits of other scripts are not the ASCII digits of a version.
    {"\xd9\xa1", std::nullopt},
};

class VersionText : public testing::TestWithParam<VersionCase> {};

TEST_P(VersionText, IsReadAsWrittenOrRefused) {
    const auto parsed = ParseVersionText(GetParam().text);
    ASSERT_EQ(parsed.has_value(), GetParam().components.has_value());
    if (!parsed) return;
    const Components& expected = *GetParam().components;
    ASSERT_EQ(parsed->size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        EXPECT_EQ(parsed->component(index), expected[index]) << "component " << index;
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, VersionText, testing::ValuesIn(kCases));

}  // namespace
}  // namespace Kestrin::App
