// The registry stores: values come back byte for byte and in the types that
// other registry tools read, foreign values read as absent, nothing is made
// where nothing may be, and a start is recorded wholly or not at all, one
// process at a time.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <kestrin/services/RegistrySettingsStore.h>

namespace Kestrin::App {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

// Converts in two calls, the first without a buffer to learn the length and the second to fill the
// string. The length is passed explicitly, so NUL bytes inside are kept and no terminator is
// counted.
std::wstring wide(const std::string& utf8) {
    // MultiByteToWideChar treats a length of 0 as an error, so the empty text is answered here.
    if (utf8.empty()) return {};
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
    return out;
}

// Gives the UTF-16 bytes as the registry stores them: "12" is 4 bytes without its terminator and 6
// with it, and the empty text with one is 2 zero bytes. Reading one unit past size() is allowed,
// because c_str() guarantees a NUL there.
std::string bytesOf(const std::wstring& text, bool terminated) {
    return std::string(reinterpret_cast<const char*>(text.c_str()),
                       (text.size() + (terminated ? 1 : 0)) * sizeof(wchar_t));
}

// Copies the number in the machine's own byte order, which on Windows is little-endian: 7 becomes
// 07 00 00 00.
std::string dwordBytes(std::uint32_t value) {
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

// This program started again as another process: with
// --registry-turn-child=KEY last on its command line it tries to take KEY's
// turn and exits, before GoogleTest reads the command line, with one of
// these codes.
enum ChildExit : DWORD { kChildRefused = 10, kChildTookTurn = 11, kChildFailed = 12 };
constexpr wchar_t kChildFlag[] = L"--registry-turn-child=";

// Runs while the program's globals are set up, ahead of main. Without the flag it returns false
// and the tests go on; with it the process ends inside the lambda, so a child runs no tests and
// starts no children of its own.
const bool kIsChild = [] {
    const std::wstring line = GetCommandLineW();
    const auto flag = line.find(kChildFlag);
    if (flag == std::wstring::npos) return false;
    // Takes everything from the flag to the end of the line as the key. This is why the flag must
    // come last and why runChild puts no quotes around the key: a closing quote would become part
    // of it.
    const std::wstring key = line.substr(flag + std::wcslen(kChildFlag));
    // Stands unless one of the two expected outcomes is reached, so a RegistryError of another
    // sort shows as 12 and not as a refusal.
    DWORD code = kChildFailed;
    try {
        RegistrySettings::OpenOptions options;
        // Enough to find the turn taken. The parent does not let go of it while the child runs, so
        // waiting longer could not succeed.
        options.busyTimeout = std::chrono::milliseconds(100);
        std::string narrow(key.begin(), key.end());  // the tests' keys are ASCII
        const auto settings = RegistrySettings::open(narrow, options);
        RegistrySettings::Transaction transaction(*settings);
        // The constructor of Transaction either takes the turn or throws, so arriving here means
        // it was taken. Nothing is committed.
        code = kChildTookTurn;
    } catch (const RegistryError& error) {
        // The wording is what tells a held turn from other failures, so a change to this message
        // must be made here as well.
        if (std::string(error.what()).find("another process holds the product") !=
            std::string::npos) {
            code = kChildRefused;
        }
    }
    ExitProcess(code);
}();

// Starts this program with the flag, waits for it to end and returns its exit code, to be compared
// with ChildExit.
DWORD runChild(const std::string& key) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The program's path is quoted because it may contain spaces. CreateProcessW may write into
    // the command line it is given, so the line is a string of its own and not a constant.
    std::wstring line = L"\"" + std::wstring(self) + L"\" " + kChildFlag + wide(key);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        ADD_FAILURE() << "cannot start the child: " << GetLastError();
        // 0 is not among the codes of ChildExit, so the caller's comparison fails as well.
        return 0;
    }
    // The limit of a minute keeps a stuck child from hanging the whole run. Its exit code would
    // then read as STILL_ACTIVE, 259, which matches none of the codes either.
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    // CreateProcessW hands over two handles, one for the thread and one for the process, and both
    // must be closed.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

// A value just as stored: the bytes include a text's terminator if there is one, and nothing is
// converted.
struct Raw {
    DWORD type = REG_NONE;
    std::string bytes;
};

// A key of its own under HKCU\Software\Kestrin\Tests for each test, read and
// written behind the store's back and deleted with everything below it.
class RegistryStore : public testing::Test {
protected:
    // The test's name and the process id make the path, so neither two tests nor two runs at the
    // same time share a key. Process ids are used again, so whatever an earlier run left under
    // this path is deleted first.
    RegistryStore()
        : path_(std::string("Software\\Kestrin\\Tests\\") +
                testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                std::to_string(GetCurrentProcessId())) {
        RegDeleteTreeW(HKEY_CURRENT_USER, wide(path_).c_str());
    }
    // The keys above go too when this test made them and nothing else is
    // in them.
    ~RegistryStore() override {
        RegDeleteTreeW(HKEY_CURRENT_USER, wide(path_).c_str());
        // From the inside out: Tests lies in Kestrin, so Kestrin can only be found empty after
        // Tests has gone.
        for (const wchar_t* parent : {L"Software\\Kestrin\\Tests", L"Software\\Kestrin"}) {
            HKEY handle = nullptr;
            if (RegOpenKeyExW(HKEY_CURRENT_USER, parent, 0, KEY_READ, &handle) != ERROR_SUCCESS) {
                return;
            }
            // Both counts start at 1, so that a query that fails leaves the key looking occupied
            // and it is not deleted.
            DWORD subkeys = 1;
            DWORD values = 1;
            RegQueryInfoKeyW(handle, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                             nullptr, nullptr, nullptr, nullptr);
            RegCloseKey(handle);
            // Values have to be counted too, because RegDeleteKeyW refuses a key with subkeys but
            // deletes one that holds values. Once the inner key has to stay, the outer one is not
            // empty either, so the loop ends.
            if (subkeys != 0 || values != 0) return;
            RegDeleteKeyW(HKEY_CURRENT_USER, parent);
        }
    }

    std::string key() const { return "HKCU\\" + path_; }

    // Without an argument it asks about the test's own key, otherwise about a path below it such
    // as Applications\Editor.
    bool exists(const std::string& subkey = "") const {
        HKEY handle = nullptr;
        const std::string path = subkey.empty() ? path_ : path_ + "\\" + subkey;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, wide(path).c_str(), 0, KEY_READ, &handle) !=
            ERROR_SUCCESS) {
            return false;
        }
        RegCloseKey(handle);
        return true;
    }

    // The value as the registry holds it; RegGetValueW would add a
    // terminator to a text that has none.
    std::optional<Raw> raw(const std::string& name, const std::string& subkey = "") const {
        const std::string path = subkey.empty() ? path_ : path_ + "\\" + subkey;
        HKEY handle = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, wide(path).c_str(), 0, KEY_READ, &handle) !=
            ERROR_SUCCESS) {
            return std::nullopt;
        }
        const std::wstring wideName = wide(name);
        Raw value;
        DWORD size = 0;
        // The first query passes no buffer and learns type and size in bytes; the second fetches
        // the data. The size is set again afterwards to what the second call reports.
        LONG result =
            RegQueryValueExW(handle, wideName.c_str(), nullptr, &value.type, nullptr, &size);
        if (result == ERROR_SUCCESS) {
            value.bytes.resize(size);
            result = RegQueryValueExW(handle, wideName.c_str(), nullptr, &value.type,
                                      reinterpret_cast<BYTE*>(value.bytes.data()), &size);
            value.bytes.resize(size);
        }
        RegCloseKey(handle);
        // A missing key and a missing value both give nullopt. A value that is there but empty
        // gives a Raw with no bytes, so the two can be told apart.
        if (result != ERROR_SUCCESS) return std::nullopt;
        return value;
    }

    // Stores the bytes exactly as given and adds no terminator, which lets a test plant malformed
    // values. RegCreateKeyExW makes missing keys along the path, so a subkey needs no preparation.
    void writeRaw(const std::string& name, DWORD type, const std::string& bytes,
                  const std::string& subkey = "") const {
        HKEY handle = nullptr;
        const std::string path = subkey.empty() ? path_ : path_ + "\\" + subkey;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, wide(path).c_str(), 0, nullptr, 0, KEY_WRITE,
                                  nullptr, &handle, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueExW(handle, wide(name).c_str(), 0, type,
                                 reinterpret_cast<const BYTE*>(bytes.data()),
                                 static_cast<DWORD>(bytes.size())),
                  ERROR_SUCCESS);
        RegCloseKey(handle);
    }

    // The path below the root, without the root's name. key() puts HKCU in front, and the test of
    // spellings puts others there.
    std::string path_;
};

TEST_F(RegistryStore, ValuesComeBackByteForByteInTheTypesOtherToolsRead) {
    // Whole phrases are added until 200000 bytes are passed, so the last character is complete and
    // the text is still valid UTF-8.
    std::string large;
    while (large.size() < 200000) large += "Größe 大きい 😀 ";
    // The type expected depends on the text alone. A surrogate encoded as ED A0 80, a slash
    // spelled as C0 AF and a C3 without its second byte look close to UTF-8 but are not, so each
    // has to be kept as bytes and not repaired.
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
    {
        // The block lets go of these settings and stores before the values are read again. No
        // transaction is used, so each set reaches the registry by itself.
        const auto settings = RegistrySettings::open(key());
        const auto product = settings->productStore();
        for (const auto& text : texts) product->setString(text.name, text.text);
        product->setInt("min", std::numeric_limits<std::int32_t>::min());
        product->setInt("max", std::numeric_limits<std::int32_t>::max());
        product->setInt64("wideMin", std::numeric_limits<std::int64_t>::min());
        product->setInt64("wideMax", std::numeric_limits<std::int64_t>::max());
        product->setBool("yes", true);
        product->setBool("no", false);
        settings->applicationStore("Editor")->setString("utf8", "the editor's own");
    }

    const auto settings = RegistrySettings::open(key(), {RegistrySettings::Missing::Fail});
    const auto product = settings->productStore();
    for (const auto& text : texts) {
        SCOPED_TRACE(text.name);
        // Texts and raw bytes come back through the same getString. For "empty" the default
        // matters: an empty value that is stored must give "" and not "default".
        EXPECT_EQ(product->getString(text.name, "default"), text.text);
        const auto stored = raw(text.name);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->type, text.type);
        // What an installer writes for the same text, terminator included.
        if (text.type == REG_SZ) {
            EXPECT_EQ(stored->bytes, bytesOf(wide(text.text), true));
        } else {
            EXPECT_EQ(stored->bytes, text.text);
        }
    }
    EXPECT_EQ(product->getInt("min", 0), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(product->getInt("max", 0), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(product->getInt64("wideMin", 0), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(product->getInt64("wideMax", 0), std::numeric_limits<std::int64_t>::max());
    EXPECT_TRUE(product->getBool("yes", false));
    EXPECT_FALSE(product->getBool("no", true));
    EXPECT_EQ(raw("max")->type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(raw("wideMax")->type, static_cast<DWORD>(REG_QWORD));
    EXPECT_EQ(raw("yes")->bytes, dwordBytes(1));
    EXPECT_EQ(settings->applicationStore("Editor")->getString("utf8", ""), "the editor's own");
    // Reading from an application that has no key gives the default. The list of applications on
    // the next line shows that the read did not create one.
    EXPECT_EQ(settings->applicationStore("Viewer")->getString("utf8", "none"), "none");
    EXPECT_EQ(settings->applications(), std::vector<std::string>{"Editor"});

    // "-" marks the product's own entries and sorts before letters, so a sorted list has them
    // ahead of Editor's.
    std::vector<std::pair<std::string, std::string>> listed;
    settings->forEachEntry(std::nullopt, [&](const RegistrySettings::StoredEntry& entry) {
        listed.emplace_back(entry.application.value_or("-"), entry.name);
        if (entry.name == "nul" && !entry.application) {
            EXPECT_EQ(entry.type, static_cast<std::uint32_t>(REG_BINARY));
            EXPECT_EQ(entry.bytes, std::string("a\0b\0", 4));
        }
    });
    // Nine texts, six numbers and truths, and one value of Editor: 16.
    ASSERT_EQ(listed.size(), std::size(texts) + 6 + 1);
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
    EXPECT_EQ(listed.back(), (std::pair<std::string, std::string>{"Editor", "utf8"}));
}

TEST_F(RegistryStore, ValuesOfOtherKindsReadAsAbsent) {
    // The pointer to the settings is let go at the end of this line, and the store has to go on
    // working without it. It also exists before the values below are written, so it must read them
    // from the registry as they are now.
    const auto product = RegistrySettings::open(key())->productStore();
    // The 8 units are two words with a NUL after each; the terminator added makes the second NUL
    // in a row that closes a REG_MULTI_SZ.
    const std::string multi = bytesOf(std::wstring(L"one\0two\0", 8), true);
    writeRaw("dword", REG_DWORD, dwordBytes(7));
    // Two bytes where a REG_DWORD has four. The type alone is not enough for a value to count as a
    // number.
    writeRaw("short dword", REG_DWORD, std::string("\x07\x00", 2));
    writeRaw("big endian", REG_DWORD_BIG_ENDIAN, dwordBytes(7));
    writeRaw("qword", REG_QWORD, std::string(8, '\x01'));
    writeRaw("multi", REG_MULTI_SZ, multi);
    writeRaw("text", REG_SZ, bytesOf(L"12", true));
    writeRaw("expand", REG_EXPAND_SZ, bytesOf(L"%SystemRoot%\\Fonts", true));
    writeRaw("unterminated", REG_SZ, bytesOf(L"no terminator", false));

    EXPECT_EQ(product->getString("dword", "default"), "default");
    // A number of one width is not offered as the other: 7 is stored in 32 bits and getInt64 still
    // answers with its default.
    EXPECT_EQ(product->getInt64("dword", -1), -1);
    EXPECT_EQ(product->getInt("short dword", -1), -1);
    EXPECT_FALSE(product->getBool("short dword", false));
    EXPECT_EQ(product->getInt("big endian", -1), -1);
    // The eight bytes do not fit in 32 bits, and they must not be cut down to the lower four.
    EXPECT_EQ(product->getInt("qword", -1), -1);
    EXPECT_EQ(product->getString("qword", "default"), "default");
    EXPECT_EQ(product->getString("multi", "default"), "default");
    EXPECT_EQ(product->getInt("multi", -1), -1);
    EXPECT_EQ(product->getInt("text", -1), -1);
    EXPECT_EQ(product->getInt64("text", -1), -1);
    // Variables are left as written; expanding them is up to the caller.
    EXPECT_EQ(product->getString("expand", ""), "%SystemRoot%\\Fonts");
    EXPECT_EQ(product->getString("unterminated", ""), "no terminator");
    // Present all the same: they can be seen, replaced and removed.
    EXPECT_TRUE(product->contains("multi"));
    EXPECT_TRUE(product->remove("multi"));
    // No transaction is open, so the removal has reached the registry by the time remove returns.
    EXPECT_FALSE(raw("multi"));
    product->setInt("big endian", 3);
    EXPECT_EQ(product->getInt("big endian", -1), 3);
    // The new value brings its own type and does not inherit the big-endian one it replaces.
    EXPECT_EQ(raw("big endian")->type, static_cast<DWORD>(REG_DWORD));
}

TEST_F(RegistryStore, RemoveAndContainsWithNamesCaseInsensitive) {
    const auto settings = RegistrySettings::open(key());
    const auto product = settings->productStore();
    // Asking for an application's store makes no key, and nor does the failed removal after it.
    // The first write does.
    const auto editor = settings->applicationStore("Editor");
    EXPECT_FALSE(editor->remove("Absent"));
    EXPECT_FALSE(exists("Applications\\Editor"));
    product->setString("Name", "product");
    editor->setString("Name", "editor");
    EXPECT_EQ(product->getString("NAME", ""), "product");
    EXPECT_TRUE(settings->applicationStore("EDITOR")->contains("name"));
    EXPECT_TRUE(product->remove("name"));
    // The second removal finds nothing, and another letter case of the name does not make it
    // another value.
    EXPECT_FALSE(product->remove("Name"));
    EXPECT_FALSE(product->contains("Name"));
    EXPECT_EQ(editor->getString("Name", ""), "editor");
}

TEST_F(RegistryStore, BadKeysAndNamesAreRefusedNamingThem) {
    // Each entry breaks one rule for a key: it needs a known root, a path below it, no empty part
    // at the start, in the middle or at the end, and valid UTF-8.
    for (const std::string& bad :
         {std::string(""), std::string("HKCU"), std::string("HKCU\\"),
          std::string("HKCR\\Software\\X"), std::string("Software\\Kestrin"),
          std::string("\\Software\\Kestrin"), std::string("HKCU\\Software\\\\Kestrin"),
          std::string("HKCU\\Software\\Kestrin\\"), std::string("HKCU\\Software\\\xff")}) {
        SCOPED_TRACE(bad);
        try {
            RegistrySettings::open(bad);
            ADD_FAILURE() << "opened";
        } catch (const RegistryError& error) {
            EXPECT_EQ(error.key(), bad);
            EXPECT_THAT(error.what(), StartsWith(bad + ": "));
        }
    }

    // Every spelling of a root names the same key.
    RegistrySettings::open("hkey_current_user\\" + path_)->productStore()->setInt("Spelled", 1);
    // Reads through another spelling of the same root what was written on the line above. Had the
    // spelling led elsewhere, the answer would be the default, 0.
    EXPECT_EQ(RegistrySettings::open("hkcu\\" + path_)->productStore()->getInt("Spelled", 0), 1);

    const auto settings = RegistrySettings::open(key());
    const auto product = settings->productStore();
    try {
        product->setString("bad\xff", "x");
        ADD_FAILURE() << "wrote a name that is not UTF-8";
    } catch (const RegistryError& error) {
        EXPECT_EQ(error.key(), key());
        // The error names the product's key and then the value, with the byte FF written out as
        // \xff so that the message can be shown anywhere.
        EXPECT_THAT(error.what(), StartsWith(key() + ": bad\\xff: "));
    }
    // The name has 3 characters with a NUL in the middle. It is refused even for a read, where
    // cutting it at the NUL would quietly ask for "a".
    EXPECT_THROW(product->getString(std::string("a\0b", 3), ""), RegistryError);
    // The record of a start lives under this name in the same key, so a setting may not use it.
    EXPECT_THROW(product->setString(RegistrySettings::kPendingStartName, "x"), RegistryError);
    // The name is used as one subkey of Applications, so it can neither be empty nor contain the
    // backslash that separates keys.
    EXPECT_THROW(settings->applicationStore(""), RegistryError);
    EXPECT_THROW(settings->applicationStore("a\\b"), RegistryError);
}

TEST_F(RegistryStore, FailAndReadOnlyCreateNothing) {
    RegistrySettings::OpenOptions fail;
    fail.missing = RegistrySettings::Missing::Fail;
    // Missing is left at its default here, so the case shows that read-only access is enough to
    // keep a key from being made.
    RegistrySettings::OpenOptions readOnly;
    readOnly.access = RegistrySettings::Access::ReadOnly;
    for (const auto& options : {fail, readOnly}) {
        try {
            RegistrySettings::open(key(), options);
            ADD_FAILURE() << "opened a missing key";
        } catch (const RegistryError& error) {
            EXPECT_EQ(error.key(), key());
            EXPECT_FALSE(error.message().empty());
        }
        // A refused open must leave no empty key behind, or the next one with Missing::Fail would
        // succeed.
        EXPECT_FALSE(exists());
    }

    writeRaw("Kept", REG_SZ, bytesOf(L"as it was", true));
    const auto settings = RegistrySettings::open(key(), readOnly);
    const auto product = settings->productStore();
    EXPECT_EQ(product->getString("Kept", ""), "as it was");
    // An application without a key reads as having no values, in read-only settings too.
    EXPECT_EQ(settings->applicationStore("Editor")->getString("Kept", "none"), "none");
    EXPECT_THROW(product->setString("Kept", "changed"), RegistryError);
    // Throws although the value is there to be removed; a mere false would claim that it was
    // absent.
    EXPECT_THROW(product->remove("Kept"), RegistryError);
    EXPECT_THROW(settings->applicationStore("Editor")->setBool("New", true), RegistryError);
    EXPECT_EQ(raw("Kept")->bytes, bytesOf(L"as it was", true));
    EXPECT_FALSE(exists("Applications"));
}

TEST_F(RegistryStore, TransactionWritesAllOnCommitAndNothingWhenDropped) {
    writeRaw("Old", REG_SZ, bytesOf(L"old", true));
    const auto settings = RegistrySettings::open(key());
    // Both stores are fetched before any transaction exists. Writes through them still join the
    // one opened later, because it belongs to the settings and not to a store.
    const auto product = settings->productStore();
    const auto editor = settings->applicationStore("Editor");
    // Dropped first, then committed. The dropped pass must leave Old as it was, since the
    // committed pass expects to remove it.
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "dropped");
        {
            RegistrySettings::Transaction transaction(*settings);
            product->setString("New", "new");
            product->setInt("Count", 2);
            EXPECT_TRUE(product->remove("Old"));
            editor->setBool("Seen", true);
            // Reads see what is pending, through any store of the settings.
            EXPECT_EQ(settings->productStore()->getString("New", ""), "new");
            EXPECT_FALSE(product->contains("Old"));
            // The registry still has Old, but the removal is already pending, so there is nothing
            // left to remove a second time.
            EXPECT_FALSE(product->remove("Old"));
            EXPECT_TRUE(settings->applicationStore("editor")->getBool("Seen", false));
            std::vector<std::string> listed;
            settings->forEachEntry(std::nullopt, [&](const RegistrySettings::StoredEntry& entry) {
                listed.push_back(entry.application.value_or("-") + "/" + entry.name);
            });
            // The listing merges the pending writes with what is stored: Old is gone, the product
            // comes before Editor, and Count precedes New although it was set after it.
            EXPECT_EQ(listed, (std::vector<std::string>{"-/Count", "-/New", "Editor/Seen"}));
            // Nothing has reached the registry yet.
            EXPECT_FALSE(raw("New"));
            EXPECT_TRUE(raw("Old"));
            EXPECT_FALSE(exists("Applications"));
            if (commit) transaction.commit();
        }
        EXPECT_FALSE(raw(RegistrySettings::kPendingStartName));
        // Separate settings share no pending state with the first, so they can see just what
        // reached the registry.
        const auto reopened = RegistrySettings::open(key());
        EXPECT_EQ(reopened->productStore()->getString("New", "absent"), commit ? "new" : "absent");
        EXPECT_EQ(reopened->productStore()->getInt("Count", 0), commit ? 2 : 0);
        EXPECT_EQ(reopened->productStore()->contains("Old"), !commit);
        EXPECT_EQ(reopened->applicationStore("Editor")->getBool("Seen", false), commit);
    }
}

TEST_F(RegistryStore, RecordOfAKilledStartIsFinishedByTheNextOpen) {
    writeRaw("Old", REG_SZ, bytesOf(L"old", true));
    // The fields are application, name, removal, type and bytes. A removal needs no value, so its
    // type is 0 and its bytes are empty.
    const std::vector<RegistrySettings::PendingWrite> writes = {
        {std::nullopt, "Version", false, REG_SZ, bytesOf(L"2.0", true)},
        {std::nullopt, "Old", true, 0, ""},
        {std::string("Editor"), "Starts", false, REG_DWORD, dwordBytes(5)},
        {std::string("Editor"), "Bytes", false, REG_BINARY, std::string("\0\xff", 2)},
    };
    // Encoded and decoded once before use, so that a fault in the format shows here and not as a
    // setting gone wrong further down.
    const std::string record = RegistrySettings::encodeRecord(writes);
    const auto decoded = RegistrySettings::decodeRecord(record);
    ASSERT_EQ(decoded.size(), writes.size());
    for (std::size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(decoded[i].application, writes[i].application);
        EXPECT_EQ(decoded[i].name, writes[i].name);
        EXPECT_EQ(decoded[i].removal, writes[i].removal);
        EXPECT_EQ(decoded[i].type, writes[i].type);
        EXPECT_EQ(decoded[i].bytes, writes[i].bytes);
    }

    // Puts the registry in the state of a start that was recorded and then cut off before its
    // first write.
    writeRaw(RegistrySettings::kPendingStartName, REG_BINARY, record);
    const auto settings = RegistrySettings::open(key());
    // The record is gone as soon as open returns. If it remained, a later open would apply it
    // again over newer values.
    EXPECT_FALSE(raw(RegistrySettings::kPendingStartName));
    EXPECT_EQ(settings->productStore()->getString("Version", ""), "2.0");
    EXPECT_FALSE(settings->productStore()->contains("Old"));
    EXPECT_EQ(settings->applicationStore("Editor")->getInt("Starts", 0), 5);
    EXPECT_EQ(settings->applicationStore("Editor")->getString("Bytes", ""),
              std::string("\0\xff", 2));
}

TEST_F(RegistryStore, TornOrForeignRecordIsRefusedAndLeftAsItWas) {
    const std::string record = RegistrySettings::encodeRecord(
        {{std::nullopt, "Version", false, REG_SZ, bytesOf(L"2.0", true)}});
    std::string flipped = record;
    // One changed bit leaves the length right, so the record can be caught by its checksum and not
    // by its size.
    flipped[flipped.size() / 2] ^= 0x20;
    std::string newer = record;
    // Offset 4 holds the version. A record of an unknown version has to be named as such, although
    // its checksum was not renewed either.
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
        // Replaces the value left from the case before, type included.
        writeRaw(RegistrySettings::kPendingStartName, torn.type, torn.bytes);
        try {
            RegistrySettings::open(key());
            ADD_FAILURE() << "opened";
        } catch (const RegistryError& error) {
            // The value's name is reported apart from the message, so a caller can point at it
            // without taking the text to pieces.
            EXPECT_EQ(error.valueName(), RegistrySettings::kPendingStartName);
            EXPECT_THAT(error.message(), HasSubstr(torn.cause));
        }
        const auto left = raw(RegistrySettings::kPendingStartName);
        ASSERT_TRUE(left);
        EXPECT_EQ(left->type, torn.type);
        EXPECT_EQ(left->bytes, torn.bytes);
        // Version is the one write in the record, and its absence shows that nothing was applied.
        EXPECT_FALSE(raw("Version"));
    }
}

// Three settings on one key within one process: the first holds the turn, the third gives up after
// 100 ms, and the second waits until it is free.
TEST_F(RegistryStore, TransactionsOnOneProductTakeTurns) {
    const auto first = RegistrySettings::open(key());
    const auto second = RegistrySettings::open(key());
    RegistrySettings::OpenOptions impatient;
    impatient.busyTimeout = std::chrono::milliseconds(100);
    const auto third = RegistrySettings::open(key(), impatient);

    // The promises fix the order of events without guessing at times: holding says that the owner
    // has the turn, release allows it to commit.
    std::promise<void> holding;
    std::promise<void> release;
    std::thread owner([&] {
        RegistrySettings::Transaction transaction(*first);
        first->productStore()->setString("Owner", "first");
        holding.set_value();
        release.get_future().wait();
        transaction.commit();
    });
    // Without this wait the third settings could come first and get the turn, and the test would
    // fail by chance.
    holding.get_future().wait();

    try {
        // The owner is blocked until release is set further down, so this attempt is certain to
        // run out of time.
        RegistrySettings::Transaction transaction(*third);
        ADD_FAILURE() << "took a turn that another holds";
    } catch (const RegistryError& error) {
        EXPECT_THAT(error.message(), HasSubstr("another process holds the product"));
    }

    // This one opens with the default waiting time, which has to outlast the 300 ms the owner is
    // kept waiting.
    auto waiter = std::async(std::launch::async, [&] {
        const auto start = std::chrono::steady_clock::now();
        RegistrySettings::Transaction transaction(*second);
        const auto waited = std::chrono::steady_clock::now() - start;
        // Read within the turn, so it must show what the owner committed just before. "nobody"
        // would mean that the turn came too early.
        const std::string seen = second->productStore()->getString("Owner", "nobody");
        second->productStore()->setString("Owner", "second");
        transaction.commit();
        return std::make_pair(waited, seen);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    release.set_value();
    owner.join();
    const auto [waited, seen] = waiter.get();
    // The clock of the waiter starts when its thread does, a little after the call to async. The
    // 50 ms between 250 and 300 allow for that: a thread that starts 40 ms late still waits about
    // 260.
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    EXPECT_EQ(seen, "first");
    // The first settings see a value committed through the second, so they do not answer from a
    // copy of their own.
    EXPECT_EQ(first->productStore()->getString("Owner", ""), "second");
}

TEST_F(RegistryStore, TurnsAreTakenAcrossProcesses) {
    const auto settings = RegistrySettings::open(key());
    {
        RegistrySettings::Transaction transaction(*settings);
        // The child is started and waited for inside the block, while the transaction still holds
        // the turn.
        EXPECT_EQ(runChild(key()), kChildRefused);
    }
    // With the transaction gone the same call gets the turn, so the refusal before it was due to
    // the transaction alone.
    EXPECT_EQ(runChild(key()), kChildTookTurn);
}

}  // namespace
}  // namespace Kestrin::App
