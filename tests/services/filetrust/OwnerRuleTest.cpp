// The one owner-and-mode rule, over every kind of owner it knows, and the
// one form of its refusal.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <kestrin/filetrust/OwnerRule.h>
#include <kestrin/services/StoreError.h>

namespace Kestrin::FileTrust {
namespace {

using testing::HasSubstr;

// The order matters: caseName uses these values as indexes into kWho.
enum class Who { User, Root, Other };

struct Case {
    Who owner;
    mode_t mode;
    Owners owners;
    bool trusted;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. std::oct stays
// set on a stream, hence the return to std::dec.
void PrintTo(const Case& c, std::ostream* out) {
    *out << "uid kind " << static_cast<int>(c.owner) << ", mode " << std::oct << c.mode << std::dec;
}

class OwnerRule : public testing::TestWithParam<Case> {
protected:
    // Turns a kind of owner into a uid for the account running the tests. Other must be neither
    // that account nor root, so it is 65534, or 65533 when the tests themselves run as 65534.
    static uid_t uidOf(Who who) {
        switch (who) {
            case Who::User: return ::geteuid();
            case Who::Root: return 0;
            case Who::Other: break;
        }
        return ::geteuid() == 65534 ? 65533 : 65534;
    }
};

TEST_P(OwnerRule, TrustsItsOwnersWhenNoOneElseMayWrite) {
    const Case c = GetParam();
    // When the tests run as root, User and Root are both uid 0. A case that expects one to be
    // refused where the other is accepted then cannot hold, so it is skipped; the other cases
    // still apply.
    const bool userOrRootAlone = (c.owner == Who::User && c.owners == Owners::Root) ||
                                 (c.owner == Who::Root && c.owners == Owners::User);
    if (userOrRootAlone && ::geteuid() == 0) {
        GTEST_SKIP() << "the user is root here";
    }
    // No file is touched: the rule is given a stat filled in by hand, and the paths passed with it
    // serve as text for the message.
    struct stat info {};
    info.st_uid = uidOf(c.owner);
    info.st_mode = S_IFDIR | c.mode;
    EXPECT_EQ(isTrusted(info, c.owners), c.trusted);
    if (c.trusted) {
        EXPECT_NO_THROW(checkTrusted("/store/settings.db", "/store", info, c.owners));
        return;
    }
    try {
        checkTrusted("/store/settings.db", "/store", info, c.owners);
        ADD_FAILURE() << "trusted";
    } catch (const App::StoreError& error) {
        EXPECT_EQ(error.reason(), App::StoreError::Reason::RefusedForSafety);
        EXPECT_EQ(error.location(), "/store/settings.db");
        // Room for four octal digits and the terminator: 0755 is written "0755" and 01777 is
        // written "1777", the form expected in the refusal.
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(c.mode));
        EXPECT_THAT(error.cause(), HasSubstr("refused: /store is owned by uid " +
                                             std::to_string(info.st_uid) + ", mode " + mode));
    }
}

// Builds names such as "UserMode0700ForUser" from the whole case, since GoogleTest needs the names
// within a suite to be unique and made of letters, digits or underscores. Both tables are indexed
// by enum value, so they must follow the order of Who and Owners.
std::string caseName(const testing::TestParamInfo<Case>& info) {
    static const char* const kWho[] = {"User", "Root", "Other"};
    static const char* const kOwners[] = {"User", "UserOrRoot", "Root", "Anyone"};
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.param.mode));
    return std::string(kWho[static_cast<int>(info.param.owner)]) + "Mode" + mode + "For" +
           kOwners[static_cast<int>(info.param.owners)];
}

// Write permission for the group (0720, 0775) or for others (0757) brings a refusal even when the
// owner is an accepted one. Owners::Anyone lifts the check of the owner but not that of the write
// bits: 0755 passes and 0775 does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, OwnerRule,
    testing::Values(
        Case{Who::User, 0700, Owners::User, true}, Case{Who::Root, 0755, Owners::User, false},
        Case{Who::Other, 0700, Owners::User, false}, Case{Who::User, 0720, Owners::User, false},
        Case{Who::User, 0700, Owners::UserOrRoot, true},
        Case{Who::Root, 0755, Owners::UserOrRoot, true},
        Case{Who::Other, 0755, Owners::UserOrRoot, false},
        Case{Who::Root, 0757, Owners::UserOrRoot, false}, Case{Who::Root, 0755, Owners::Root, true},
        Case{Who::User, 0755, Owners::Root, false}, Case{Who::Other, 0755, Owners::Root, false},
        Case{Who::Root, 0775, Owners::Root, false},
        // The sticky bit keeps no one out of a folder that others may write.
        Case{Who::Root, 01777, Owners::Root, false}, Case{Who::Other, 0755, Owners::Anyone, true},
        Case{Who::Other, 0775, Owners::Anyone, false}),
    caseName);

// The database itself is the location: its refusal does not name it twice.
TEST(OwnerRuleMessage, NamesNoSubjectForTheLocationItself) {
    // An empty subject must give "refused: owned by uid ..." with nothing between, where the cases
    // above expect "refused: /store is owned by uid ...".
    struct stat info {};
    info.st_uid = ::geteuid() == 65534 ? 65533 : 65534;
    info.st_mode = S_IFREG | 0600;
    try {
        checkTrusted("/store/settings.db", "", info, Owners::UserOrRoot);
        ADD_FAILURE() << "trusted";
    } catch (const App::StoreError& error) {
        EXPECT_THAT(error.cause(), testing::StartsWith("refused: owned by uid"));
    }
}

}  // namespace
}  // namespace Kestrin::FileTrust
