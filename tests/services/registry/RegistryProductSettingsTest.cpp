// The registry store: the contract of every durable store, values in the
// types that other registry tools read, foreign values read as absent, keys
// and names refused naming them, and a start recorded wholly or not at all
// through its record, one process at a time.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <kestrin/services/RegistryProductSettings.h>
#include <kestrin/services/StoreError.h>

#include "RegistryTesting.h"
#include "record/RedoRecord.h"
#include "support/ProductSettingsContract.h"

namespace Kestrin::App {
namespace {

using Registry::RedoEntry;
using Testing::bytesOf;
using Testing::dwordBytes;
using Testing::failIfMissing;
using testing::HasSubstr;
using Testing::readOnly;
using testing::StartsWith;
using Testing::wide;
using Testing::writeStores;
using Reason = StoreError::Reason;

// This program started again as another process: with
// --registry-lock-child=KEY last on its command line it tries to take KEY's
// lock and exits, before GoogleTest reads the command line, with one of
// these codes.
enum ChildExit : DWORD { kChildRefused = 10, kChildTookTheLock = 11, kChildFailed = 12 };
// runChild appends the key straight after the equals sign, so flag and key reach the child as one
// argument, and the child looks for this same text.
constexpr wchar_t kChildFlag[] = L"--registry-lock-child=";

// Initialized at namespace scope, so it runs before main. In an ordinary test run there is no
// child argument and it just becomes false; in the child it ends in ExitProcess, so no test ever
// runs there.
const bool kIsChild = [] {
    const auto key = Testing::childArgument(kChildFlag);
    if (!key) return false;
    // Stands until something better is known: a StoreError with another reason or another message
    // leaves it in place, so a child that could not open the key is not mistaken for one that met
    // the lock.
    DWORD code = kChildFailed;
    try {
        OpenOptions options;
        // The parent waits for this child while its own transaction is open, so the lock cannot
        // come free meanwhile. A short wait is enough, and a long one would only slow the test.
        options.busyTimeout = std::chrono::milliseconds(100);
        const auto settings = RegistryProductSettings::open(*key, options);
        // Returning from beginTransaction is the proof that the lock was taken. Nothing is
        // committed, and both objects leave scope with the try block, before ExitProcess, which
        // would not run their destructors.
        const auto transaction = settings->beginTransaction();
        code = kChildTookTheLock;
    } catch (const StoreError& error) {
        // The message is compared as well as the reason, so that only a refusal caused by another
        // process holding the product counts, and not a store that is busy for some other cause.
        if (error.reason() == Reason::Busy &&
            std::string(error.what()).find("another process holds the product") !=
                std::string::npos) {
            code = kChildRefused;
        }
    }
    ExitProcess(code);
}();

// Starts this same test program with the lock flag and hands back its exit code, to be compared
// with the ChildExit values. The key must be one that the child can open by its text alone.
DWORD runChild(const std::string& key) {
    return Testing::runProgram(Testing::thisProgram(), kChildFlag + wide(key)).exitCode;
}

// These tests see the registry from two sides: through the store, and through the fixture's raw,
// writeRaw, exists and everything. A mistake that the store made alike in writing and reading
// would otherwise cancel itself out.
class RegistryStore : public Testing::RegistryKeyTest {};

// The contract of every durable store, each test under a key of its own.
class RegistryContractStore : public Testing::RegistryKeyTest {
public:
    // A listing reads what the registry holds, and waits for no transaction.
    static constexpr bool kListingsWaitForOpenTransactions = false;

    // Each store of a contract test becomes a subkey of the test's own key, so a name "a" gives
    // the key, a backslash and "a". exists relies on this form.
    std::string location(const std::string& name) const { return key() + "\\" + name; }
    std::shared_ptr<IProductSettings> open(const std::string& location,
                                           const OpenOptions& options = {}) const {
        return RegistryProductSettings::open(location, options);
    }
    bool exists(const std::string& location) const {
        // Cuts off the test's key and the backslash that location put after it, since the fixture
        // takes paths relative to that key. A text shorter than that prefix makes substr throw.
        // The base class must be named, or the method would call itself without end.
        return RegistryKeyTest::exists(location.substr(key().size() + 1));
    }
    // Everything under the test's key, which holds its stores alone.
    std::string contents(const std::string&) const {
        std::string lines;
        // The line break keeps neighbouring entries from running together, so two different
        // contents do not join into the same text.
        for (const auto& line : everything()) lines += line + "\n";
        return lines;
    }
};

// What a store writes is what other registry tools read and write: valid
// UTF-8 without NUL bytes as REG_SZ with its terminator, as an installer
// writes it, other bytes as REG_BINARY, integers as REG_DWORD and REG_QWORD,
// truths as a REG_DWORD of 0 or 1; the listing gives each type, in order.
TEST_F(RegistryStore, ValuesAreStoredInTheTypesOtherToolsRead) {
    // One round is 23 bytes of UTF-8 with characters of one to four bytes, so 8696 rounds give
    // 200008 bytes. In UTF-16 a round is 13 units, the last character taking a surrogate pair, so
    // the size in bytes differs on the two sides of the conversion.
    std::string large;
    while (large.size() < 200000) large += "Größe 大きい 😀 ";
    // The "nul" row is valid UTF-8 and is still expected as REG_BINARY, because readers of a
    // REG_SZ commonly stop at the first NUL. Its length is given explicitly, or the string would
    // end at that NUL here too.
    const struct {
        const char* name;
        std::string text;
        DWORD type;
    } texts[] = {
        {"utf8", "Grüße, 世界 😀", REG_SZ},          {"empty", "", REG_SZ},
        {"blanks", "  Case and  blanks  ", REG_SZ}, {"large", large, REG_SZ},
        {"invalid", "\xff\xfe bytes", REG_BINARY},  {"nul", std::string("a\0b\0", 4), REG_BINARY},
        {"surrogate", "\xed\xa0\x80", REG_BINARY},  {"overlong", "\xc0\xaf", REG_BINARY},
        {"truncated", "caf\xc3", REG_BINARY},
    };
    writeStores(key(), [&](ISettingsTransaction& transaction) {
        const auto product = transaction.productStore();
        for (const auto& text : texts) product->setString(text.name, text.text);
        // The limits of each width: the largest 32-bit value must still fit a REG_DWORD, and the
        // two 64-bit values would lose their upper half in one.
        product->setInt("max", std::numeric_limits<std::int32_t>::max());
        product->setInt64("wideMin", std::numeric_limits<std::int64_t>::min());
        product->setInt64("wideMax", std::numeric_limits<std::int64_t>::max());
        product->setBool("yes", true);
        product->setBool("no", false);
        // The same name as a product value, on purpose: the two must not meet, the product's lying
        // in the key itself and this one under Applications\Editor.
        transaction.applicationStore("Editor")->setString("utf8", "the editor's own");
    });

    for (const auto& text : texts) {
        SCOPED_TRACE(text.name);
        const auto stored = raw(text.name);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->type, text.type);
        // What an installer writes for the same text, terminator included.
        if (text.type == REG_SZ) {
            // For the empty text this means a value of two bytes, the terminator alone, and not a
            // value of no bytes.
            EXPECT_EQ(stored->bytes, bytesOf(wide(text.text), true));
        } else {
            // Binary data is kept byte for byte with nothing added, so "nul" stays four bytes
            // long.
            EXPECT_EQ(stored->bytes, text.text);
        }
    }
    EXPECT_EQ(raw("max")->type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(raw("wideMax")->type, static_cast<DWORD>(REG_QWORD));
    EXPECT_EQ(raw("yes")->bytes, dwordBytes(1));
    EXPECT_EQ(raw("no")->bytes, dwordBytes(0));
    EXPECT_EQ(raw("utf8", "Applications\\Editor")->bytes, bytesOf(L"the editor's own", true));

    const auto settings = RegistryProductSettings::open(key(), failIfMissing());
    std::vector<std::pair<std::string, std::string>> listed;
    settings->forEachEntry(std::nullopt, [&](const ListedEntry& entry) {
        // Product values have no application and are entered as "-", which sorts before "Editor".
        // The sort check below therefore also demands that the product's values come before the
        // application's.
        listed.emplace_back(entry.application.value_or("-"), entry.key);
        if (entry.key == "nul" && !entry.application) {
            EXPECT_EQ(entry.platformType, "REG_BINARY");
            EXPECT_EQ(entry.kind, "text");
            const auto* bytes = std::get_if<std::string>(&entry.value);
            // Inside the callback a failed ASSERT leaves only the callback, not the test. It is
            // here to guard the dereference that follows, and the listing goes on with the next
            // entry.
            ASSERT_TRUE(bytes);
            EXPECT_EQ(*bytes, std::string("a\0b\0", 4));
        }
        if (entry.key == "utf8" && !entry.application) {
            EXPECT_EQ(entry.platformType, "REG_SZ");
        }
    });
    // Nine texts, five numbers and truths, and the editor's one value make 15. A leftover record
    // or any other helper value in the key would be listed too and break the count.
    ASSERT_EQ(listed.size(), std::size(texts) + 5 + 1);
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
    EXPECT_EQ(listed.back(), (std::pair<std::string, std::string>{"Editor", "utf8"}));
}

TEST_F(RegistryStore, ValuesOfOtherKindsReadAsAbsent) {
    // Opened before the values below are written, so the transaction has to find them in the
    // registry and cannot rely on anything read at opening.
    const auto settings = RegistryProductSettings::open(key());
    // The eight characters are "one", NUL, "two", NUL. The added terminator supplies the second
    // NUL in a row that ends a REG_MULTI_SZ, 18 bytes in all.
    const std::string multi = bytesOf(std::wstring(L"one\0two\0", 8), true);
    writeRaw("dword", REG_DWORD, dwordBytes(7));
    writeRaw("short dword", REG_DWORD, std::string("\x07\x00", 2));
    // A reader that looked only at the size would return 7, and one that swapped the bytes
    // 117440512. The test expects neither, because the type alone rules the value out.
    writeRaw("big endian", REG_DWORD_BIG_ENDIAN, dwordBytes(7));
    writeRaw("qword", REG_QWORD, std::string(8, '\x01'));
    writeRaw("multi", REG_MULTI_SZ, multi);
    writeRaw("text", REG_SZ, bytesOf(L"12", true));
    writeRaw("expand", REG_EXPAND_SZ, bytesOf(L"%SystemRoot%\\Fonts", true));
    writeRaw("unterminated", REG_SZ, bytesOf(L"no terminator", false));

    {
        const auto transaction = settings->beginTransaction();
        const auto product = transaction->productStore();
        // The defaults are chosen to differ from what a lenient conversion would give: the
        // REG_DWORD is not turned into the text "7", nor widened to a 64-bit 7.
        EXPECT_EQ(product->getString("dword", "default"), "default");
        EXPECT_EQ(product->getInt64("dword", -1), -1);
        EXPECT_EQ(product->getInt("short dword", -1), -1);
        // Reading the two bytes as they are would give 7 and so true, hence false as the default.
        EXPECT_FALSE(product->getBool("short dword", false));
        EXPECT_EQ(product->getInt("big endian", -1), -1);
        // The value does not fit 32 bits, and cutting it down to its lower half would return a
        // wrong number instead of the default.
        EXPECT_EQ(product->getInt("qword", -1), -1);
        EXPECT_EQ(product->getString("qword", "default"), "default");
        EXPECT_EQ(product->getString("multi", "default"), "default");
        EXPECT_EQ(product->getInt("multi", -1), -1);
        EXPECT_EQ(product->getInt("text", -1), -1);
        EXPECT_EQ(product->getInt64("text", -1), -1);
        // A REG_EXPAND_SZ is read as text, but its variables are left as written: the caller gets
        // %SystemRoot% and not a folder.
        EXPECT_EQ(product->getString("expand", ""), "%SystemRoot%\\Fonts");
        // A missing terminator is tolerated in a value that some other program wrote. In a record
        // of a start the same form is refused, as a later test shows.
        EXPECT_EQ(product->getString("unterminated", ""), "no terminator");
        // Present all the same: they can be seen, replaced and removed.
        EXPECT_TRUE(product->contains("multi"));
        EXPECT_TRUE(product->remove("multi"));
        // Writing replaces the type together with the data. The value reads back as 3 within the
        // transaction, and after the commit it is a REG_DWORD.
        product->setInt("big endian", 3);
        EXPECT_EQ(product->getInt("big endian", -1), 3);
        transaction->commit();
    }
    EXPECT_FALSE(raw("multi"));
    EXPECT_EQ(raw("big endian")->type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(raw("big endian")->bytes, dwordBytes(3));
}

TEST_F(RegistryStore, RemoveAndContainsWithNamesCaseInsensitive) {
    const auto settings = RegistryProductSettings::open(key());
    {
        const auto transaction = settings->beginTransaction();
        // A removal that finds nothing is not a write: even when committed, it must not leave an
        // empty key for the application.
        EXPECT_FALSE(transaction->applicationStore("Editor")->remove("Absent"));
        transaction->commit();
    }
    EXPECT_FALSE(exists("Applications\\Editor"));
    writeStores(key(), [](ISettingsTransaction& transaction) {
        transaction.productStore()->setString("Name", "product");
        transaction.applicationStore("Editor")->setString("Name", "editor");
    });
    // Against what the registry holds, not only what the transaction wrote.
    {
        const auto transaction = settings->beginTransaction();
        const auto product = transaction->productStore();
        EXPECT_EQ(product->getString("NAME", ""), "product");
        EXPECT_TRUE(transaction->applicationStore("EDITOR")->contains("name"));
        // The removal is only pending here, and the registry still holds "Name". The two checks
        // that follow succeed only if the transaction remembers the removal without regard to
        // letter case and lets it hide the stored value.
        EXPECT_TRUE(product->remove("name"));
        EXPECT_FALSE(product->remove("Name"));
        EXPECT_FALSE(product->contains("Name"));
        EXPECT_EQ(transaction->applicationStore("Editor")->getString("Name", ""), "editor");
        transaction->commit();
    }
    EXPECT_FALSE(raw("Name"));
    EXPECT_EQ(raw("Name", "Applications\\Editor")->bytes, bytesOf(L"editor", true));
}

TEST_F(RegistryStore, BadKeysAndNamesAreRefusedNamingThem) {
    // Among these are a root with no key below it, a root the store does not take, a path with no
    // root, and empty parts at the start, in the middle and at the end, besides bytes that are not
    // UTF-8.
    for (const std::string& bad :
         {std::string(""), std::string("HKCU"), std::string("HKCU\\"),
          std::string("HKCR\\Software\\X"), std::string("Software\\Kestrin"),
          std::string("\\Software\\Kestrin"), std::string("HKCU\\Software\\\\Kestrin"),
          std::string("HKCU\\Software\\Kestrin\\"), std::string("HKCU\\Software\\\xff")}) {
        SCOPED_TRACE(bad);
        try {
            RegistryProductSettings::open(bad);
            // Reached only when open did not throw. An exception of another type is not caught
            // here and fails the test as well.
            ADD_FAILURE() << "opened";
        } catch (const StoreError& error) {
            EXPECT_EQ(error.reason(), Reason::BadName);
            EXPECT_EQ(error.location(), bad);
            EXPECT_THAT(error.what(), StartsWith(bad + ": "));
        }
    }

    // Every spelling of a root names the same key.
    writeStores("hkey_current_user\\" + path_, [](ISettingsTransaction& transaction) {
        transaction.productStore()->setInt("Spelled", 1);
    });
    // The store and its transaction are temporaries that live until the end of this statement. The
    // lock is thus released before the next transaction begins below.
    EXPECT_EQ(RegistryProductSettings::open("hkcu\\" + path_)
                  ->beginTransaction()
                  ->productStore()
                  ->getInt("Spelled", 0),
              1);

    const auto settings = RegistryProductSettings::open(key());
    const auto transaction = settings->beginTransaction();
    const auto product = transaction->productStore();
    try {
        // The name is refused at the call and not at commit; this test never commits. The error's
        // location is the key, while its message also gives the name, with the bad byte spelled
        // out as a backslash and xff.
        product->setString("bad\xff", "x");
        ADD_FAILURE() << "wrote a name that is not UTF-8";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.reason(), Reason::BadName);
        EXPECT_EQ(error.location(), key());
        EXPECT_THAT(error.what(), StartsWith(key() + ": bad\\xff: "));
    }
    // Reading checks names just as writing does. Without the explicit length the string would end
    // at the NUL and be the valid name "a".
    EXPECT_THROW(product->getString(std::string("a\0b", 3), ""), StoreError);
    // This name is reserved for the record of a start. A text stored under it would make the next
    // open fail as damaged.
    EXPECT_THROW(product->setString(RegistryProductSettings::kPendingStartName, "x"), StoreError);
    // An empty name would point at the Applications key itself, and a backslash at a key nested
    // below an application's.
    EXPECT_THROW(transaction->applicationStore(""), StoreError);
    EXPECT_THROW(transaction->applicationStore("a\\b"), StoreError);
}

// A transaction's writes reach the registry at commit and not before, and
// leave no record of the start behind, committed or dropped; its stores find
// an application whatever the letter case of its name, and make its key
// only for a write.
TEST_F(RegistryStore, OnlyCommitWritesToTheRegistry) {
    writeRaw("Old", REG_SZ, bytesOf(L"old", true));
    const auto settings = RegistryProductSettings::open(key());
    // The dropped round must come first: it leaves "Old" in place and "New" unwritten, so the
    // committed round starts from the same state.
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "dropped");
        {
            const auto transaction = settings->beginTransaction();
            const auto product = transaction->productStore();
            product->setString("New", "new");
            // True because the registry holds the value, although raw still finds it a few lines
            // below: the answers come from the transaction's view, and the registry changes later.
            EXPECT_TRUE(product->remove("Old"));
            transaction->applicationStore("Editor")->setBool("Seen", true);
            EXPECT_TRUE(transaction->applicationStore("editor")->getBool("Seen", false));
            EXPECT_FALSE(raw("New"));
            EXPECT_TRUE(raw("Old"));
            EXPECT_FALSE(exists("Applications"));
            if (commit) transaction->commit();
        }
        EXPECT_FALSE(raw(RegistryProductSettings::kPendingStartName));
        EXPECT_EQ(raw("New").has_value(), commit);
        EXPECT_EQ(raw("Old").has_value(), !commit);
        EXPECT_EQ(exists("Applications\\Editor"), commit);
    }
    // An application's store that writes nothing in its transaction, and is
    // refused after it, makes no key.
    std::shared_ptr<IApplicationSettingsManager> late;
    {
        const auto transaction = settings->beginTransaction();
        // Declared outside the block so that it outlives the transaction. Holding the store keeps
        // the object but not the right to write through it.
        late = transaction->applicationStore("Viewer");
        transaction->commit();
    }
    EXPECT_THROW(late->setInt("IsRun", 1), StoreError);
    EXPECT_FALSE(exists("Applications\\Viewer"));
}

// Plays a process killed after it wrote its record and before it applied it: the record is built
// with the store's own encoder, put into the key by hand, and a plain open must then do the rest.
TEST_F(RegistryStore, RecordOfAKilledStartIsFinishedByTheNextOpen) {
    writeRaw("Old", REG_SZ, bytesOf(L"old", true));
    // One entry of each sort: a write, a removal, which carries no value, and two writes for an
    // application whose key does not exist yet and has to be made. The binary value starts with a
    // NUL, so lengths must be kept and not measured.
    const std::vector<RedoEntry> writes = {
        {std::nullopt, "Version", false, {REG_SZ, bytesOf(L"2.0", true)}},
        {std::nullopt, "Old", true, {}},
        {std::string("Editor"), "Starts", false, {REG_DWORD, dwordBytes(5)}},
        {std::string("Editor"), "Bytes", false, {REG_BINARY, std::string("\0\xff", 2)}},
    };
    const std::string record = Registry::encodeRedoRecord(writes);
    const auto decoded = Registry::decodeRedoRecord(record);
    ASSERT_EQ(decoded.size(), writes.size());
    for (std::size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(decoded[i].application, writes[i].application);
        EXPECT_EQ(decoded[i].name, writes[i].name);
        EXPECT_EQ(decoded[i].removal, writes[i].removal);
        EXPECT_EQ(decoded[i].value.type, writes[i].value.type);
        EXPECT_EQ(decoded[i].value.bytes, writes[i].value.bytes);
    }

    writeRaw(RegistryProductSettings::kPendingStartName, REG_BINARY, record);
    const auto settings = RegistryProductSettings::open(key());
    // Checked before any transaction begins, because open itself must apply the record and then
    // delete it.
    EXPECT_FALSE(raw(RegistryProductSettings::kPendingStartName));
    const auto transaction = settings->beginTransaction();
    EXPECT_EQ(transaction->productStore()->getString("Version", ""), "2.0");
    EXPECT_FALSE(transaction->productStore()->contains("Old"));
    EXPECT_EQ(transaction->applicationStore("Editor")->getInt("Starts", 0), 5);
    EXPECT_EQ(transaction->applicationStore("Editor")->getString("Bytes", ""),
              std::string("\0\xff", 2));
}

TEST_F(RegistryStore, TornOrForeignRecordIsRefusedAndLeftAsItWas) {
    const std::string record = Registry::encodeRedoRecord(
        {{std::nullopt, "Version", false, {REG_SZ, bytesOf(L"2.0", true)}}});
    std::string flipped = record;
    // One bit changes and the length does not, so a check of the size passes and only the checksum
    // can tell.
    flipped[flipped.size() / 2] ^= 0x20;
    std::string newer = record;
    // The byte at offset 4 holds the version. The checksum is not computed anew, and still the
    // error must name the version, which tells the user more than a report of damage would.
    newer[4] = 9;
    const struct {
        const char* what;
        DWORD type;
        std::string bytes;
        const char* cause;
    } cases[] = {
        {"cut short", REG_BINARY, record.substr(0, record.size() - 1), "torn"},
        {"grown", REG_BINARY, record + "x", "torn"},
        {"flipped", REG_BINARY, flipped, "checksum"},
        {"newer", REG_BINARY, newer, "version 9"},
        {"foreign", REG_BINARY, "not ours at all", "not a record of ours"},
        {"text", REG_SZ, bytesOf(L"KPSR", true), "REG_BINARY"},
    };
    for (const auto& torn : cases) {
        SCOPED_TRACE(torn.what);
        // Overwrites what the previous case left, since a refused record stays in the key.
        writeRaw(RegistryProductSettings::kPendingStartName, torn.type, torn.bytes);
        try {
            RegistryProductSettings::open(key());
            ADD_FAILURE() << "opened";
        } catch (const StoreError& error) {
            EXPECT_EQ(error.reason(), Reason::Damaged);
            EXPECT_THAT(error.cause(),
                        StartsWith(std::string(RegistryProductSettings::kPendingStartName) + ": "));
            EXPECT_THAT(error.cause(), HasSubstr(torn.cause));
        }
        const auto left = raw(RegistryProductSettings::kPendingStartName);
        ASSERT_TRUE(left);
        EXPECT_EQ(left->type, torn.type);
        EXPECT_EQ(left->bytes, torn.bytes);
        // No case may apply its entry, not even those whose record differs from a good one by a
        // single byte at its end.
        EXPECT_FALSE(raw("Version"));
    }
}

// A record that is whole, checksum and all, but would have the next start
// write what no store writes: applying its first entries and then failing
// would leave half a start, so none of it is applied, at open or when a
// killed process left it behind a settings already open. The user is told
// which value to inspect and delete.
TEST_F(RegistryStore, RecordWithABadLaterEntryIsRefusedWhole) {
    writeRaw("Version", REG_SZ, bytesOf(L"1.0", true));
    writeRaw("IsRun", REG_DWORD, dwordBytes(1), "Applications\\Editor");
    // Valid by itself. If entries were applied while they were being checked, "Version" would
    // already read 2.0 when the second one is refused.
    const RedoEntry first{std::nullopt, "Version", false, {REG_SZ, bytesOf(L"2.0", true)}};
    const struct {
        const char* what;
        RedoEntry second;
        const char* fault;
    } cases[] = {
        {"an application's name with a backslash",
         {std::string("Editor\\Plugins"), "IsRun", false, {REG_DWORD, dwordBytes(1)}},
         "an application's name"},
        {"a REG_DWORD of 2 bytes",
         {std::string("Editor"), "IsRun", false, {REG_DWORD, std::string("\x01\x00", 2)}},
         "REG_DWORD of 2 bytes"},
        {"a REG_SZ without its terminator",
         {std::nullopt, "Channel", false, {REG_SZ, bytesOf(L"beta", false)}},
         "not a terminated UTF-16 text"},
    };
    const std::string recordName = RegistryProductSettings::kPendingStartName;
    const std::string recordPath = key() + "\\" + recordName;
    for (const bool atOpen : {true, false}) {
        for (const auto& bad : cases) {
            SCOPED_TRACE(std::string(bad.what) + (atOpen ? ", at open" : ", at a transaction"));
            const std::string record = Registry::encodeRedoRecord({first, bad.second});
            // The decoder accepts the record, so the refusal below comes from judging what the
            // entries would write and not from the record's format.
            ASSERT_EQ(Registry::decodeRedoRecord(record).size(), 2u);
            // The previous round left its record behind, and with it in place the open two lines
            // below would throw outside the try block.
            removeRaw(recordName);
            std::shared_ptr<RegistryProductSettings> settings;
            // Opened while the key holds no record, so that beginTransaction is the call that
            // first meets it.
            if (!atOpen) settings = RegistryProductSettings::open(key());
            writeRaw(recordName, REG_BINARY, record);
            // Taken after the record is written, so the later comparison covers the record as well
            // as the values.
            const auto before = everything();
            try {
                if (atOpen) {
                    RegistryProductSettings::open(key());
                } else {
                    settings->beginTransaction();
                }
                ADD_FAILURE() << "applied";
            } catch (const StoreError& error) {
                EXPECT_EQ(error.reason(), Reason::Damaged);
                EXPECT_EQ(error.location(), key());
                // Entries are counted from one: the bad one has index 1 and is called entry 2.
                EXPECT_THAT(error.cause(), HasSubstr("entry 2"));
                EXPECT_THAT(error.cause(), HasSubstr(bad.fault));
                EXPECT_THAT(error.cause(), HasSubstr("inspect it"));
                EXPECT_THAT(error.cause(), HasSubstr("delete the value " + recordPath));
            }
            EXPECT_EQ(everything(), before);
            EXPECT_EQ(raw("Version")->bytes, bytesOf(L"1.0", true));
            ASSERT_TRUE(raw(recordName));
            EXPECT_EQ(raw(recordName)->bytes, record);
            // Read-only, it is neither applied nor refused: reading is safe.
            EXPECT_EQ(RegistryProductSettings::open(key(), readOnly())
                          ->beginTransaction()
                          ->productStore()
                          ->getString("Version", ""),
                      "1.0");
        }
    }
}

// The settings stay open throughout. Only the transaction holds the lock, so the child is refused
// inside the block and succeeds after it, although nothing was committed.
TEST_F(RegistryStore, TheProductLockIsTakenAcrossProcesses) {
    const auto settings = RegistryProductSettings::open(key());
    {
        const auto transaction = settings->beginTransaction();
        EXPECT_EQ(runChild(key()), kChildRefused);
    }
    EXPECT_EQ(runChild(key()), kChildTookTheLock);
}

}  // namespace
}  // namespace Kestrin::App

namespace Kestrin::Testing {
// GoogleTest needs this in the namespace that defines the suite, hence the step out of App. The
// class sits in an unnamed namespace but can still be named here, in the same source file.
INSTANTIATE_TYPED_TEST_SUITE_P(Registry, ProductSettingsContract, App::RegistryContractStore);
}  // namespace Kestrin::Testing
