// The registry store's listing shows what the registry holds as it is: it
// streams, so that one large value among many does not multiply its memory,
// and a value whose size does not fit its type says so rather than pass for
// a text.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <kestrin/services/RegistryProductSettings.h>
#include <kestrin/services/StoreError.h>

#include "RegistryTesting.h"

namespace Kestrin::App {
namespace {

using Testing::bytesOf;
using Testing::dwordBytes;
using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;
using Testing::wide;

// One large text among many small values in one key.
constexpr std::size_t kLargeLength = 1000000;
constexpr int kSmallValues = 1200;
// What the listing may use, beside what the process holds when it begins: a
// few times the large value in UTF-16, far less than a buffer of its size for
// each of the key's values.
constexpr std::size_t kListingBudget = 32u << 20;

std::string smallName(int index) {
    std::string name = std::to_string(index);
    return "Value" + std::string(4 - name.size(), '0') + name;
}

char largeCharacter(std::size_t at) { return static_cast<char>('a' + at % 26); }

// Leaves this process `budget` bytes of address space to allocate in: a
// window of that size is reserved, then everything else that the system
// would still hand out, and the window is freed. A limit on the process's
// memory by a job would serve as well on Windows, but wine does not enforce
// one.
bool capAddressSpace(std::size_t budget) {
    void* window = VirtualAlloc(nullptr, budget, MEM_RESERVE, PAGE_NOACCESS);
    if (!window) return false;
    for (std::size_t size = std::size_t{1} << 30; size >= (64u << 10); size /= 2) {
        while (VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS)) {}
    }
    return VirtualFree(window, 0, MEM_RELEASE) != 0;
}

// This program started again as another process: with
// --registry-listing-child=KEY last on its command line it lists KEY under
// the budget and exits, before GoogleTest reads the command line, with one
// of these codes.
enum ListingExit : DWORD {
    kListedAll = 20,
    kRanOutOfMemory = 21,
    kListedOtherwise = 22,
    kBudgetNotInForce = 23,
    kStoreFailed = 24,
    kCannotCap = 25,
};
constexpr wchar_t kListingFlag[] = L"--registry-listing-child=";

DWORD listUnderBudget(const std::string& key) {
    try {
        const auto settings = RegistryProductSettings::open(key, Testing::readOnly());
        if (!capAddressSpace(kListingBudget)) return kCannotCap;
        int small = 0;
        bool largeWhole = false;
        bool inOrder = true;
        settings->forEachEntry(std::nullopt, [&](const ListedEntry& entry) {
            if (entry.key == "Large") {
                const auto* text = std::get_if<std::string>(&entry.value);
                largeWhole = text && entry.kind == "text" && entry.platformType == "REG_SZ" &&
                             text->size() == kLargeLength;
                for (std::size_t i = 0; largeWhole && i < kLargeLength; ++i) {
                    largeWhole = (*text)[i] == largeCharacter(i);
                }
                return;
            }
            ++small;
            const auto* integer = std::get_if<std::int64_t>(&entry.value);
            inOrder = inOrder && entry.key == smallName(small) && integer && *integer == small;
        });
        if (small != kSmallValues || !largeWhole || !inOrder) return kListedOtherwise;
    } catch (const std::bad_alloc&) {
        return kRanOutOfMemory;
    } catch (const StoreError&) {
        return kStoreFailed;
    }
    // The budget was real: twice as much is more than is left.
    try {
        const std::string tooMuch(2 * kListingBudget, 'x');
        return tooMuch.empty() ? kListedAll : kBudgetNotInForce;
    } catch (const std::bad_alloc&) {
        return kListedAll;
    }
}

const bool kIsListingChild = [] {
    const auto key = Testing::childArgument(kListingFlag);
    if (!key) return false;
    ExitProcess(listUnderBudget(*key));
}();

class RegistryListing : public Testing::RegistryKeyTest {};

// The listing reads the names of a key's values first and then each value
// on its own, into a buffer of its own size: its memory is bounded by the
// largest value, not by the largest value times the number of values.
TEST_F(RegistryListing, StreamsAKeyWithOneLargeValueWithinABudget) {
    // The budget is the address space left to the process, which a 32-bit
    // process can give away; a 64-bit one cannot, and the system's own calls
    // then fail for want of it. The listing's code is the same for both.
    if (sizeof(void*) == 8) GTEST_SKIP() << "the address-space budget needs a 32-bit process";
    std::wstring large(kLargeLength, L'\0');
    for (std::size_t i = 0; i < kLargeLength; ++i) large[i] = largeCharacter(i);
    writeRaw("Large", REG_SZ, bytesOf(large, true));
    large = std::wstring();
    for (int index = 1; index <= kSmallValues; ++index) {
        writeRaw(smallName(index), REG_DWORD, dwordBytes(static_cast<std::uint32_t>(index)));
    }
    const auto run = Testing::runProgram(Testing::thisProgram(), kListingFlag + wide(key()));
    EXPECT_EQ(run.exitCode, static_cast<DWORD>(kListedAll))
        << "20 listed all, 21 ran out of memory, 22 listed otherwise, 23 the budget was not in "
           "force, 24 the store failed, 25 the budget could not be set\n"
        << run.output;
}

// What the stores write is listed under the kinds that every store names
// alike, with the registry's own type beside it; any other type is an
// unusual kind, named by the registry, or by its number.
TEST_F(RegistryListing, NamesKindsAsEveryStoreDoesWithTheRegistrysType) {
    const std::string multi = bytesOf(std::wstring(L"one\0two\0", 8), true);
    const struct {
        const char* name;
        DWORD type;
        std::string bytes;
        const char* kind;
        bool kindKnown;
        const char* platformType;
        bool unusualKind;
        ListedEntry::Stored value;
    } cases[] = {
        {"Text", REG_SZ, bytesOf(L"Grüße", true), "text", true, "REG_SZ", false,
         std::string("Grüße")},
        {"Binary", REG_BINARY, std::string("\xff\x00", 2), "text", true, "REG_BINARY", false,
         std::string("\xff\x00", 2)},
        {"Dword", REG_DWORD, dwordBytes(0xFFFFFFFFu), "int32", true, "REG_DWORD", false,
         std::int64_t{-1}},
        {"Qword", REG_QWORD, std::string("\x00\x00\x00\x00\x00\x00\x00\x80", 8), "int64", true,
         "REG_QWORD", false, std::numeric_limits<std::int64_t>::min()},
        {"Expand", REG_EXPAND_SZ, bytesOf(L"%TEMP%", true), "REG_EXPAND_SZ", true, "REG_EXPAND_SZ",
         true, std::string("%TEMP%")},
        {"Multi", REG_MULTI_SZ, multi, "REG_MULTI_SZ", true, "REG_MULTI_SZ", true, multi},
        {"Unnamed", 42, std::string("x"), "42", false, "42", true, std::string("x")},
    };
    for (const auto& c : cases) writeRaw(c.name, c.type, c.bytes);
    std::vector<ListedEntry> listed;
    RegistryProductSettings::open(key(), Testing::readOnly())
        ->forEachEntry(std::nullopt, [&](const ListedEntry& entry) { listed.push_back(entry); });
    ASSERT_EQ(listed.size(), std::size(cases));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto entry = std::find_if(listed.begin(), listed.end(),
                                        [&](const ListedEntry& e) { return e.key == c.name; });
        ASSERT_NE(entry, listed.end());
        EXPECT_EQ(entry->kind, c.kind);
        EXPECT_EQ(entry->kindKnown, c.kindKnown);
        EXPECT_EQ(entry->platformType, c.platformType);
        EXPECT_EQ(entry->unusualKind, c.unusualKind);
        EXPECT_EQ(entry->value, c.value);
        EXPECT_EQ(entry->wide, c.type == REG_QWORD);
        EXPECT_EQ(entry->oddForm, "");
    }
}

// A REG_DWORD or REG_QWORD of another size than its type's reads as absent;
// the listing shows its bytes with its kind and its size, so that neither a
// person nor a program reading the listing takes it for a text.
TEST_F(RegistryListing, FlagsIntegersOfTheWrongSize) {
    const struct {
        const char* name;
        DWORD type;
        std::string bytes;
        const char* kind;
        const char* platformType;
        const char* oddForm;
    } cases[] = {
        {"Dword3", REG_DWORD, std::string("\x07\x00\x00", 3), "int32", "REG_DWORD", "3 bytes"},
        {"Dword8", REG_DWORD, std::string("\x07\x00\x00\x00\x00\x00\x00\x00", 8), "int32",
         "REG_DWORD", "8 bytes"},
        {"Dword1", REG_DWORD, std::string("\x07", 1), "int32", "REG_DWORD", "1 byte"},
        {"Dword0", REG_DWORD, std::string(), "int32", "REG_DWORD", "0 bytes"},
        {"Qword4", REG_QWORD, dwordBytes(7), "int64", "REG_QWORD", "4 bytes"},
    };
    for (const auto& odd : cases) writeRaw(odd.name, odd.type, odd.bytes);
    // Beside them, their types' own forms, listed as integers.
    writeRaw("Dword", REG_DWORD, dwordBytes(7));
    writeRaw("Qword", REG_QWORD, std::string("\x07\x00\x00\x00\x00\x00\x00\x00", 8));

    std::vector<ListedEntry> listed;
    RegistryProductSettings::open(key(), Testing::readOnly())
        ->forEachEntry(std::nullopt, [&](const ListedEntry& entry) { listed.push_back(entry); });
    ASSERT_EQ(listed.size(), std::size(cases) + 2);
    const auto find = [&](const std::string& name) -> const ListedEntry& {
        for (const auto& entry : listed) {
            if (entry.key == name) return entry;
        }
        ADD_FAILURE() << name << " is not listed";
        return listed.front();
    };
    for (const auto& odd : cases) {
        SCOPED_TRACE(odd.name);
        const ListedEntry& entry = find(odd.name);
        EXPECT_EQ(entry.kind, odd.kind);
        EXPECT_EQ(entry.platformType, odd.platformType);
        EXPECT_TRUE(entry.kindKnown);
        EXPECT_FALSE(entry.unusualKind);
        EXPECT_EQ(entry.oddForm, odd.oddForm);
        EXPECT_FALSE(entry.wide);
        const auto* bytes = std::get_if<std::string>(&entry.value);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(*bytes, odd.bytes);
    }
    for (const char* name : {"Dword", "Qword"}) {
        SCOPED_TRACE(name);
        const ListedEntry& entry = find(name);
        EXPECT_EQ(entry.oddForm, "");
        EXPECT_EQ(entry.value, ListedEntry::Stored(std::int64_t{7}));
    }
    EXPECT_TRUE(find("Qword").wide);

    // As launch-host shows them to its users.
    const auto text = Testing::runProgram(Testing::programFolder() + L"launch-host.exe",
                                          L"show --store " + wide(key()));
    const auto json = Testing::runProgram(Testing::programFolder() + L"launch-host.exe",
                                          L"show --json --store " + wide(key()));
    ASSERT_EQ(text.exitCode, 0u) << text.output;
    ASSERT_EQ(json.exitCode, 0u) << json.output;
    for (const auto& odd : cases) {
        SCOPED_TRACE(odd.name);
        std::istringstream lines(text.output);
        std::string line;
        std::string found;
        while (std::getline(lines, line)) {
            if (line.rfind("\"" + std::string(odd.name) + "\" = ", 0) == 0) found = line;
        }
        EXPECT_THAT(found,
                    EndsWith(std::string("(kind ") + odd.kind + ", stored as " + odd.oddForm + ")"))
            << text.output;
        // The entry's own object: its values hold no braces.
        const std::string opening = "\"" + std::string(odd.name) + "\":{";
        const auto at = json.output.find(opening);
        ASSERT_NE(at, std::string::npos) << json.output;
        const std::string object = json.output.substr(at, json.output.find('}', at) + 1 - at);
        EXPECT_THAT(object, StartsWith(opening + "\"kind\":\"" + odd.kind + "\",\"value\":\""));
        EXPECT_THAT(object, HasSubstr(std::string("\"stored\":\"") + odd.oddForm + "\""));
        EXPECT_THAT(object,
                    HasSubstr(std::string("\"platformType\":\"") + odd.platformType + "\""));
    }
    EXPECT_THAT(text.output, HasSubstr("\"Dword\" = 7\n"));
    EXPECT_THAT(text.output, HasSubstr("\"Qword\" = 7 (64-bit)\n"));
}

}  // namespace
}  // namespace Kestrin::App
