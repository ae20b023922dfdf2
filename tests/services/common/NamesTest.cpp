// The product and application name rules, case by case: the same names pass
// and fail on every platform, each failure with the rule's one message.
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include <kestrin/services/Names.h>

namespace Kestrin::App {
namespace {

struct NameCase {
    const char* what;
    std::string name;
    bool valid;
};

std::ostream& operator<<(std::ostream& out, const NameCase& c) { return out << c.what; }

// Names that both rules judge alike.
const NameCase kCommonCases[] = {
    {"plain ASCII", "Editor", true},
    {"a space inside", "Editor Suite", true},
    {"UTF-8 of two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", true},
    {"a dot inside", "Editor.v2", true},
    {"empty", "", false},
    {"a backslash", "Editor\\Tools", false},
    {"only a backslash", "\\", false},
    {"a NUL byte", std::string("Edi\0tor", 7), false},
    {"a byte that is no UTF-8", "Editor\xff", false},
    {"a character cut short", "Editor\xe2\x82", false},
    {"an overlong form of '/'", "Editor\xc0\xaf", false},
    {"a surrogate", "\xed\xa0\x80", false},
};

// Names that only a product's name may not have: it is a folder's name.
const NameCase kProductOnlyCases[] = {
    {"a slash", "Editor/Tools", false},
    {"\".\"", ".", false},
    {"\"..\"", "..", false},
    {"three dots", "...", true},
};

// An application's name is a key of its store, never part of a path, so
// only the backslash, which the registry cannot hold, is kept from it.
const NameCase kApplicationOnlyCases[] = {
    {"a slash", "Editor/Tools", true},
    {"\".\"", ".", true},
    {"\"..\"", "..", true},
};

class ProductName : public testing::TestWithParam<NameCase> {};
class ApplicationName : public testing::TestWithParam<NameCase> {};

TEST_P(ProductName, FollowsTheRule) {
    const std::string fault = ProductNameFault(GetParam().name);
    if (GetParam().valid) {
        EXPECT_EQ(fault, "");
    } else {
        EXPECT_EQ(fault,
                  "a product's name must be non-empty UTF-8 without NUL, slash or backslash, and "
                  "not \".\" or \"..\"");
    }
}

TEST_P(ApplicationName, FollowsTheRule) {
    const std::string fault = ApplicationNameFault(GetParam().name);
    if (GetParam().valid) {
        EXPECT_EQ(fault, "");
    } else {
        EXPECT_EQ(fault, "an application's name must be non-empty UTF-8 without NUL or backslash");
    }
}

INSTANTIATE_TEST_SUITE_P(Common, ProductName, testing::ValuesIn(kCommonCases));
INSTANTIATE_TEST_SUITE_P(ProductOnly, ProductName, testing::ValuesIn(kProductOnlyCases));
INSTANTIATE_TEST_SUITE_P(Common, ApplicationName, testing::ValuesIn(kCommonCases));
INSTANTIATE_TEST_SUITE_P(ApplicationOnly, ApplicationName,
                         testing::ValuesIn(kApplicationOnlyCases));

}  // namespace
}  // namespace Kestrin::App
