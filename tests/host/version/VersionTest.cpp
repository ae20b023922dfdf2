/*
 * Checks how version texts become Version values and how those are compared, shrunk and written
 * back as text. A parameterized suite pairs texts with the components expected of them, and plain
 * tests cover equality, the caller's delimiters, shrinking and writing. Many checks go through
 * componentsOf, because Version's own equality cannot tell a missing component from a zero. The
 * last tests send random texts through parsing, shrinking, writing and parsing again, then parse
 * texts of several megabytes.
 */
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kestrin/host/Version.h>

namespace Kestrin::Core {
namespace {

using Util::ShrinkVersion;
using Util::VersionFromString;
using Util::VersionToString;

// Copies only the components that are present, so {1, 2} and {1, 2, 0} differ here although they
// are equal as versions.
std::vector<std::uint32_t> componentsOf(const Version& version) {
    std::vector<std::uint32_t> components;
    for (std::size_t i = 0; i < version.size(); ++i) components.push_back(version.component(i));
    return components;
}

struct ParseCase {
    std::string text;
    std::vector<std::uint32_t> components;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; PrintToString
// escapes the text, so a NUL inside it stays visible.
void PrintTo(const ParseCase& c, std::ostream* out) { *out << testing::PrintToString(c.text); }

class VersionParsing : public testing::TestWithParam<ParseCase> {};

TEST_P(VersionParsing, ReadsComponents) {
    EXPECT_EQ(componentsOf(VersionFromString(GetParam().text, ".-")), GetParam().components)
        << '"' << GetParam().text << '"';
}

// At most four components are kept. A part counts by its leading digits and is 0 without any, so
// "10rc1.2" gives 10 and 2, and "v1.2" gives 0 and 2. An empty part is 0, yet an empty text has no
// components. Values past 32 bits become 4294967295. The explicit lengths keep NUL bytes in the
// strings: the five bytes 1, NUL, 2, dot, 3 give 1 and 3, as the NUL ends the first number.
INSTANTIATE_TEST_SUITE_P(
    Texts, VersionParsing,
    testing::Values(ParseCase{"", {}}, ParseCase{"7", {7}}, ParseCase{"1.2.3", {1, 2, 3}},
                    ParseCase{"1-2-3", {1, 2, 3}}, ParseCase{"1.2-3", {1, 2, 3}},
                    ParseCase{"1.2.3.4.5", {1, 2, 3, 4}}, ParseCase{"1..3", {1, 0, 3}},
                    ParseCase{".", {0, 0}}, ParseCase{"1.2.", {1, 2, 0}},
                    ParseCase{"2.5.1-beta", {2, 5, 1, 0}}, ParseCase{"10rc1.2", {10, 2}},
                    ParseCase{"v1.2", {0, 2}}, ParseCase{"abc", {0}}, ParseCase{" 1.2", {0, 2}},
                    ParseCase{"007.08", {7, 8}}, ParseCase{"4294967295", {4294967295u}},
                    ParseCase{"4294967296.1", {4294967295u, 1}},
                    ParseCase{"99999999999999999999999", {4294967295u}},
                    ParseCase{std::string("1\0002.3", 5), {1, 3}},
                    ParseCase{std::string("\0", 1), {0}}));

TEST(Version, MissingComponentsCountAsZero) {
    EXPECT_EQ((Version{1, 2}), (Version{1, 2, 0, 0}));
    EXPECT_EQ(Version{}, (Version{0, 0, 0}));
    EXPECT_NE((Version{1, 2}), (Version{1, 2, 1}));
    EXPECT_NE((Version{2}), (Version{1, 9, 9}));
    EXPECT_FALSE((Version{1, 2, 3}) != (Version{1, 2, 3}));
}

// A character outside the delimiters only ends the number: "1-2" split at "." is one part, read as
// 1. Without delimiters the whole text is one part.
TEST(Version, DelimitersAreTheCallersChoice) {
    EXPECT_EQ(componentsOf(VersionFromString("1-2", ".")), (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(componentsOf(VersionFromString("1_2_3", "_")), (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_EQ(componentsOf(VersionFromString("12.3", "")), (std::vector<std::uint32_t>{12}));
}

// Shrinking cuts but never pads, and a negative count acts like 0.
TEST(Version, ShrinkKeepsLeadingComponents) {
    EXPECT_EQ(componentsOf(ShrinkVersion(Version{1, 2, 3, 4}, 3)),
              (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_EQ(componentsOf(ShrinkVersion(Version{1, 2}, 3)), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(ShrinkVersion(Version{1, 2}, 0).size(), 0u);
    EXPECT_EQ(ShrinkVersion(Version{1, 2}, -4).size(), 0u);
}

// Unlike shrinking, writing pads with zeros up to the count; a count of 9 still stops at four
// components.
TEST(Version, WritesExactlyCountComponents) {
    EXPECT_EQ(VersionToString(Version{1, 2, 3, 4}, 3, "-"), "1-2-3");
    EXPECT_EQ(VersionToString(Version{1, 2}, 3, "-"), "1-2-0");
    EXPECT_EQ(VersionToString(Version{}, 3, "."), "0.0.0");
    EXPECT_EQ(VersionToString(Version{4294967295u}, 1, "-"), "4294967295");
    EXPECT_EQ(VersionToString(Version{1, 2, 3, 4}, 9, "."), "1.2.3.4");
    EXPECT_EQ(VersionToString(Version{1}, 0, "-"), "");
}

// Random texts over an alphabet that favours the characters that matter.
std::string randomText(std::mt19937& random) {
    static const char raw[] = "0123456789..--9999 aZ\0\xff";
    // The length is given because the alphabet holds a NUL, where a plain pointer would end the
    // string; the 1 taken off is the literal's closing NUL.
    static const std::string alphabet(raw, sizeof raw - 1);
    std::uniform_int_distribution<std::size_t> length(0, 40);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string text(length(random), ' ');
    for (char& c : text) c = alphabet[pick(random)];
    return text;
}

TEST(Version, StoredTextReadsBackAsTheSameShrunkVersion) {
    // A fixed seed lets a failing text come up again on the next run.
    std::mt19937 random(20261222);
    for (int i = 0; i < 20000; ++i) {
        const std::string text = randomText(random);
        for (const char* delimiter : {"-", "."}) {
            const Version shrunk = ShrinkVersion(VersionFromString(text, ".-"), 3);
            const std::string stored = VersionToString(shrunk, 3, delimiter);
            // Compared as versions, not by components: an empty text has none, is stored as
            // "0-0-0" and reads back as three zeros, which must count as the same.
            EXPECT_FALSE(ShrinkVersion(VersionFromString(stored, ".-"), 3) != shrunk)
                << '"' << text << "\" stored as \"" << stored << '"';
        }
    }
}

TEST(Version, MegabyteTextIsReadInOnePass) {
    // The dot at index 3 leaves 999 before it; the millions of nines after it must stop at the
    // 32-bit maximum, not wrap around.
    std::string text(8u << 20, '9');
    text[3] = '.';
    const Version version = VersionFromString(text, ".-");
    EXPECT_EQ(componentsOf(version), (std::vector<std::uint32_t>{999, 4294967295u}));

    // Over four million empty parts, of which only the first four are kept, each as 0.
    const std::string dots(4u << 20, '.');
    EXPECT_EQ(componentsOf(VersionFromString(dots, ".-")),
              (std::vector<std::uint32_t>{0, 0, 0, 0}));
}

}  // namespace
}  // namespace Kestrin::Core
