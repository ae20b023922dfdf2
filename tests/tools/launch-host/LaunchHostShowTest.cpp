// launch-host show: it lists what a store holds as it is stored, never
// writes, works on a store it may only read, and streams.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/FileBytes.h"
#include "support/Process.h"
#include "support/RawSql.h"
#include "support/TempFolder.h"

namespace Kestrin::App {
namespace {

using testing::HasSubstr;
using testing::Not;
using Testing::ProcessResult;
using Testing::readFile;
using Testing::TempFolder;

class LaunchHostShow : public testing::Test {
protected:
    ProcessResult run(const std::string& program, const std::vector<std::string>& arguments) const {
        return Testing::run(program, arguments, folder_.path().string());
    }
    ProcessResult host(const std::vector<std::string>& arguments) const {
        return run(LAUNCH_HOST_PATH, arguments);
    }
    void started(const std::string& application) const {
        const auto result =
            host({"start", "--store", store_, "--app", application, "--version", "1.2.3"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }
    std::string database() const { return store_ + "/settings.db"; }

    TempFolder folder_;
    std::string store_ = folder_ / "store";
};

TEST_F(LaunchHostShow, ListsKindsAsStoredInTextAndJson) {
    started("A");
    Testing::rawSql(database(),
                    "INSERT INTO settings VALUES (CAST('product' AS BLOB), CAST('odd' AS BLOB), 9, "
                    "2.5); INSERT INTO settings VALUES (CAST('application/A' AS BLOB), "
                    "CAST('mixed' AS BLOB), 1, 'seven');");

    const auto text = host({"show", "--store", store_});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_THAT(text.out, HasSubstr("\"ProductInstallType\" = 1\n"));
    EXPECT_THAT(text.out, HasSubstr("\"odd\" = 2.5 (kind 9, stored as real)\n"));
    EXPECT_THAT(text.out, HasSubstr("[application \"A\"]\n\"DateOfFirstStart\" = \""));
    EXPECT_THAT(text.out, HasSubstr("\"mixed\" = \"seven\" (kind int32, stored as text)\n"));

    const auto json = host({"show", "--store", store_, "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_THAT(json.out, testing::StartsWith("{\"product\":{"));
    EXPECT_THAT(json.out, HasSubstr("\"ProductInstallType\":{\"kind\":\"int32\",\"value\":1}"));
    EXPECT_THAT(json.out, HasSubstr("\"odd\":{\"kind\":9,\"value\":2.5,\"stored\":\"real\"}"));
    EXPECT_THAT(json.out, HasSubstr("},\"applications\":{\"A\":{"));
    EXPECT_THAT(
        json.out,
        HasSubstr("\"mixed\":{\"kind\":\"int32\",\"value\":\"seven\",\"stored\":\"text\"}"));
    EXPECT_THAT(json.out, testing::EndsWith("}}}\n"));
    EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 1);
}

// Every JSON line launch-host prints reads back through a JSON reader: names
// beyond ASCII as themselves, and bytes that are no UTF-8 beside their
// replacement, in hex.
TEST_F(LaunchHostShow, JsonReadsBackWithAnyNames) {
    const auto parsed = [](const ProcessResult& result) {
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
        return nlohmann::json::parse(result.out);
    };
    const auto installed =
        parsed(host({"install", "--store", store_, "--datetime", "二〇二六年", "--json"}));
    EXPECT_EQ(installed, nlohmann::json({{"installed", "二〇二六年"}}));
    for (const std::string application : {"Éditeur", "日本語", "中国語"}) {
        const auto answer = parsed(host(
            {"start", "--store", store_, "--app", application, "--version", "1.4.2", "--json"}));
        EXPECT_EQ(answer["application"], "JustInstalled") << application;
    }
    Testing::rawSql(database(),
                    "INSERT INTO settings VALUES (CAST('application/Éditeur' AS BLOB), "
                    "X'ff6b6579', 0, X'c328'); INSERT INTO settings VALUES "
                    "(CAST('product' AS BLOB), CAST('Clé' AS BLOB), 0, CAST('Café ☕' AS BLOB));");

    const auto listing = parsed(host({"show", "--store", store_, "--json"}));
    EXPECT_EQ(listing["product"]["DateTime"]["value"], "二〇二六年");
    EXPECT_EQ(listing["product"]["Clé"], nlohmann::json({{"kind", "text"}, {"value", "Café ☕"}}));
    const auto& editor = listing["applications"]["Éditeur"];
    EXPECT_EQ(editor["Version"]["value"], "1-4-2");
    EXPECT_TRUE(listing["applications"].contains("日本語"));
    EXPECT_TRUE(listing["applications"].contains("中国語"));
    const auto& odd = editor
        ["\xef\xbf\xbd"
         "ffkey"];
    EXPECT_EQ(odd["keyBytes"], "ff6b6579");
    EXPECT_EQ(odd["value"], "\xef\xbf\xbd(");
    EXPECT_EQ(odd["bytes"], "c328");
}

// `bytes` in hex, as SQL's X'' literals take them.
std::string hexOf(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char c : bytes) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

// Bytes of `hex`, two digits a byte.
std::string unhex(const std::string& hex) {
    std::string bytes;
    for (std::size_t at = 0; at + 1 < hex.size(); at += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16));
    }
    return bytes;
}

// A name's bytes back from its escaped key, as the listing's form says: each
// U+FFFD and the two hex digits after it are one byte.
std::string unescapedName(const std::string& key) {
    const std::string replacement = "\xef\xbf\xbd";
    std::string bytes;
    for (std::size_t at = 0; at < key.size();) {
        if (key.compare(at, replacement.size(), replacement) == 0) {
            bytes += unhex(key.substr(at + replacement.size(), 2));
            at += replacement.size() + 2;
        } else {
            bytes += key[at++];
        }
    }
    return bytes;
}

// The listing parsed, failing the test for any object that holds a key twice,
// which a JSON reader would keep only once.
nlohmann::json parsedOnce(const std::string& text) {
    std::vector<std::vector<std::string>> open;
    const auto once = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        if (event == nlohmann::json::parse_event_t::object_start) open.emplace_back();
        if (event == nlohmann::json::parse_event_t::object_end) open.pop_back();
        if (event == nlohmann::json::parse_event_t::key) {
            const std::string key = parsed.get<std::string>();
            EXPECT_EQ(std::count(open.back().begin(), open.back().end(), key), 0)
                << "a key twice: " << testing::PrintToString(key);
            open.back().push_back(key);
        }
        return true;
    };
    return nlohmann::json::parse(text, once);
}

// Names of any bytes are each one key of their own in `show --json`, the
// UTF-8 of U+FFFD and names that look like another's escaped form among
// them, and every name and value reads back to its bytes.
TEST_F(LaunchHostShow, JsonGivesEveryNameAKeyOfItsOwn) {
    const std::vector<std::string> names = {
        "k",
        "k\xff",
        "k\xfe",
        "k\xef\xbf\xbd",  // U+FFFD itself
        "k\xef\xbf\xbd"
        "ff",  // as "k\xff" would read, were U+FFFD left as it is
        "k\xef\xbf\xbd"
        "fe\xff",         // as the escaped form of "k\xfe\xff" looks in part
        "k\xc3",          // a character cut short
        "k\xc3\xa9",      // "ké"
        "k\xed\xa0\x80",  // a surrogate, which strict UTF-8 refuses
        std::string("k\0", 2),
    };
    started("A");
    for (const std::string& name : names) {
        const std::string hex = hexOf(name);
        const std::string sql =
            "INSERT INTO settings VALUES (CAST('product' AS BLOB), X'" + hex + "', 0, X'" + hex +
            "'); INSERT INTO settings VALUES (CAST('application/A' AS BLOB), X'" + hex +
            "', 0, X'" + hex + "'); INSERT INTO settings VALUES (X'" +
            hexOf("application/" + name) + "', CAST('Name' AS BLOB), 0, X'" + hex + "');";
        Testing::rawSql(database(), sql.c_str());
    }

    const auto shown = host({"show", "--store", store_, "--json"});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    const auto listing = parsedOnce(shown.out);

    // A listed name's bytes: the bytes field of an escaped name, which its
    // key reads back to, and the name itself otherwise.
    const auto bytesOf = [](const std::string& key, const nlohmann::json& entry,
                            const char* field) {
        if (!entry.contains(field)) return key;
        const std::string bytes = unhex(entry[field].get<std::string>());
        EXPECT_EQ(unescapedName(key), bytes) << field;
        return bytes;
    };
    const auto valueOf = [](const nlohmann::json& entry) {
        return entry.contains("bytes") ? unhex(entry["bytes"].get<std::string>())
                                       : entry["value"].get<std::string>();
    };
    // Each name is listed once in the store, its value (its own bytes) with it.
    const auto expectEveryKeyOnce = [&](const nlohmann::json& store) {
        std::vector<std::string> keys;
        for (const auto& [key, entry] : store.items()) {
            const std::string bytes = bytesOf(key, entry, "keyBytes");
            if (std::count(names.begin(), names.end(), bytes)) {
                EXPECT_EQ(valueOf(entry), bytes);
            }
            keys.push_back(bytes);
        }
        for (const std::string& name : names) {
            EXPECT_EQ(std::count(keys.begin(), keys.end(), name), 1)
                << testing::PrintToString(name);
        }
    };
    expectEveryKeyOnce(listing["product"]);
    expectEveryKeyOnce(listing["applications"]["A"]);

    std::vector<std::string> applications;
    for (const auto& [name, store] : listing["applications"].items()) {
        if (name == "A") continue;
        ASSERT_TRUE(store.contains("Name")) << name;
        const std::string bytes = bytesOf(name, store["Name"], "applicationBytes");
        EXPECT_EQ(valueOf(store["Name"]), bytes);
        applications.push_back(bytes);
    }
    auto expected = names;
    std::sort(expected.begin(), expected.end());
    std::sort(applications.begin(), applications.end());
    EXPECT_EQ(applications, expected);
}

// An application's name with a backslash, which a SQLite database can hold
// though no start writes it, is listed as the store holds it; only a start
// under it is refused, as a usage error that names the rule.
TEST_F(LaunchHostShow, ListsAnApplicationThatNoStartMayUse) {
    started("A");
    Testing::rawSql(database(),
                    "INSERT INTO settings SELECT CAST('application/Editor\\Tools' AS BLOB), key, "
                    "kind, value FROM settings WHERE scope = CAST('application/A' AS BLOB)");

    const auto all = host({"show", "--store", store_});
    ASSERT_EQ(all.exitCode, 0) << all.err;
    EXPECT_THAT(all.out, HasSubstr("[application \"Editor\\\\Tools\"]\n\"DateOfFirstStart\""));
    const auto one = host({"show", "--store", store_, "--app", "Editor\\Tools", "--json"});
    ASSERT_EQ(one.exitCode, 0) << one.err;
    EXPECT_THAT(one.out, HasSubstr("\"applications\":{\"Editor\\\\Tools\":{\"DateOfFirstStart\""));

    const std::string before = readFile(database());
    const auto start =
        host({"start", "--store", store_, "--app", "Editor\\Tools", "--version", "1.2.3"});
    EXPECT_EQ(start.exitCode, 2);
    EXPECT_THAT(start.err,
                HasSubstr("--app \"Editor\\\\Tools\": an application's name must be non-empty "
                          "UTF-8 without NUL or backslash"));
    EXPECT_EQ(readFile(database()), before);
}

TEST_F(LaunchHostShow, NeverWritesOrCreates) {
    const auto missing = host({"show", "--store", store_});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(store_));

    started("A");
    // A store left in a rollback journal is not switched to WAL by a listing.
    Testing::rawSql(database(), "PRAGMA journal_mode=DELETE");
    const std::string before = readFile(database());
    ASSERT_EQ(host({"show", "--store", store_}).exitCode, 0);
    EXPECT_EQ(readFile(database()), before);
    EXPECT_FALSE(std::filesystem::exists(database() + "-wal"));
}

// A store copied as its file alone, or with some of its companions: the
// listing reads it and adds nothing beside it, neither log nor shared
// memory, whatever is there already.
TEST_F(LaunchHostShow, MakesNothingBesideACopiedStore) {
    started("A");
    ASSERT_EQ(std::filesystem::file_size(database() + "-wal"), 0u) << "the file is not whole";
    const std::vector<std::vector<std::string>> companions = {{}, {"-wal"}, {"-shm"}};
    for (const auto& copied : companions) {
        const std::string copy = folder_ / ("copy" + std::to_string(copied.size()) +
                                            (copied.empty() ? "" : copied.front()));
        SCOPED_TRACE(copy);
        std::filesystem::create_directory(copy);
        std::filesystem::copy_file(database(), copy + "/settings.db");
        for (const auto& suffix : copied) {
            std::filesystem::copy_file(database() + suffix, copy + "/settings.db" + suffix);
        }
        const auto listed = host({"show", "--store", copy});
        EXPECT_EQ(listed.exitCode, 0) << listed.err;
        EXPECT_THAT(listed.out, HasSubstr("[application \"A\"]\n"));
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(copy)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected = {"settings.db"};
        for (const auto& suffix : copied) expected.push_back("settings.db" + suffix);
        EXPECT_EQ(names, expected);
    }
}

// Another user's store that this user may read but not write: as root the
// listing runs as an unprivileged user, where the system allows it.
TEST_F(LaunchHostShow, ReadsAStoreItMayOnlyRead) {
    started("A");
    const auto command =
        Testing::asUnprivileged({LAUNCH_HOST_PATH, {"show", "--store", store_}},
                                folder_.path().string(), {LAUNCH_HOST_PATH, {"--version"}});
    if (!command) GTEST_SKIP() << "no way to run launch-host as another account here";
    using std::filesystem::perms;
    std::filesystem::permissions(folder_.path(), perms::all);
    std::filesystem::permissions(store_, perms::owner_all | perms::group_read | perms::group_exec |
                                             perms::others_read | perms::others_exec);
    std::filesystem::permissions(database(),
                                 perms::owner_read | perms::group_read | perms::others_read);
    const std::string before = readFile(database());
    // The start kept its write-ahead log and shared memory; the listing changes neither.
    const std::string logBefore = readFile(database() + "-wal");
    const std::string sharedMemoryBefore = readFile(database() + "-shm");
    const auto listed = run(command->program, command->arguments);
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_THAT(listed.out, HasSubstr("[application \"A\"]\n"));
    EXPECT_EQ(readFile(database()), before);
    EXPECT_EQ(readFile(database() + "-wal"), logBefore);
    EXPECT_EQ(readFile(database() + "-shm"), sharedMemoryBefore);

    // A usual start leaves its commit in the write-ahead log, which this reader may not
    // open: the file alone is an older state, and the reader is told why.
    std::filesystem::permissions(database(), perms::owner_read | perms::owner_write);
    started("A");
    std::filesystem::permissions(database(),
                                 perms::owner_read | perms::group_read | perms::others_read);
    ASSERT_GT(std::filesystem::file_size(database() + "-wal"), 0u);
    const auto refused = run(command->program, command->arguments);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_THAT(refused.err, HasSubstr("its write-ahead log holds commits"));
    EXPECT_EQ(refused.out, "");
}

// A store far larger than the address space the listing may use.
TEST_F(LaunchHostShow, StreamsALargeStore) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
    started("A");
    Testing::rawSql(database(),
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500)"
                    " INSERT INTO settings SELECT CAST('application/big' AS BLOB),"
                    " CAST(printf('key%05d', i) AS BLOB), 0,"
                    " CAST(printf('%.*c', 100000, 'v') AS BLOB) FROM n;");
    ASSERT_GT(std::filesystem::file_size(database()), 150'000'000u);
    const auto listed = run("/bin/sh", {"-c",
                                        "ulimit -v 120000 && exec \"$0\" show --store \"$1\" | "
                                        "wc -l",
                                        LAUNCH_HOST_PATH, store_});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    // Three headings, the product's six entries and five launch facts, A's
    // five and four launch facts, and the 1500.
    EXPECT_EQ(listed.out, "1523\n");
    EXPECT_THAT(listed.err, Not(HasSubstr("launch-host:")));
}

}  // namespace
}  // namespace Kestrin::App
