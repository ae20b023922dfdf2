// The registry stores' rules for names: a value's name, which the record of
// an unfinished start reserves in the product store, and an application's
// name, which is the rule of every store and platform.
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "record/StoreRules.h"

namespace Kestrin::App::Registry {
namespace {

struct ValueNameCase {
    const char* what;
    std::string name;
    // The fault in the product store and in an application's store: "" for
    // none, else a part of the message.
    const char* inProduct;
    const char* inApplication;
};

std::ostream& operator<<(std::ostream& out, const ValueNameCase& c) { return out << c.what; }

const char* const kNotUtf8 = "a value name must be UTF-8 without NUL";
const char* const kReserved = "reserved for the record of an unfinished start";

const ValueNameCase kValueNames[] = {
    {"a plain name", "Version", "", ""},
    {"the empty name, the key's default value", "", "", ""},
    {"a backslash, which a value's name may hold", "a\\b", "", ""},
    {"a NUL byte", std::string("Ver\0sion", 8), kNotUtf8, kNotUtf8},
    {"a byte that is no UTF-8", "Version\xff", kNotUtf8, kNotUtf8},
    {"the record's name", kPendingStartName, kReserved, ""},
    {"the record's name in lower case", "kestrinpendingstart", kReserved, ""},
    {"the record's name with a dotless i", "Kestr\xc4\xb1nPendingStart", kReserved, ""},
    {"the record's name with a long s", "KestrinPending\xc5\xbftart", kReserved, ""},
    {"a longer name that starts with the record's", "KestrinPendingStarts", "", ""},
    {"the record's name with a Turkish dotted capital I", "Kestr\xc4\xb0nPendingStart", "", ""},
};

class ValueName : public testing::TestWithParam<ValueNameCase> {};

TEST_P(ValueName, IsJudgedByItsStore) {
    const auto& c = GetParam();
    for (const bool productStore : {true, false}) {
        SCOPED_TRACE(productStore ? "product store" : "application store");
        const std::string expected = productStore ? c.inProduct : c.inApplication;
        const std::string fault = valueNameFault(c.name, productStore);
        if (expected.empty()) {
            EXPECT_EQ(fault, "");
        } else {
            EXPECT_NE(fault.find(expected), std::string::npos) << fault;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Names, ValueName, testing::ValuesIn(kValueNames));

}  // namespace
}  // namespace Kestrin::App::Registry
