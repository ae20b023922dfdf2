// launch-host show: it lists what a store holds as it is stored, never
// writes, works on a store it may only read, and streams.
#include <sys/stat.h>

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
    const auto& odd = editor["\xef\xbf\xbdkey"];
    EXPECT_EQ(odd["keyBytes"], "ff6b6579");
    EXPECT_EQ(odd["value"], "\xef\xbf\xbd(");
    EXPECT_EQ(odd["bytes"], "c328");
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

// Another user's store that this user may read but not write: as root the
// listing runs as an unprivileged user, where the system allows it.
TEST_F(LaunchHostShow, ReadsAStoreItMayOnlyRead) {
    started("A");
    const auto command = Testing::asUnprivileged({LAUNCH_HOST_PATH, {"show", "--store", store_}},
                                                 folder_.path().string());
    if (!command) GTEST_SKIP() << "running as root without a way to drop privileges";
    using std::filesystem::perms;
    std::filesystem::permissions(folder_.path(), perms::all);
    std::filesystem::permissions(store_, perms::owner_all | perms::group_read | perms::group_exec |
                                             perms::others_read | perms::others_exec);
    std::filesystem::permissions(database(),
                                 perms::owner_read | perms::group_read | perms::others_read);
    const std::string before = readFile(database());
    const auto listed = run(command->program, command->arguments);
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_THAT(listed.out, HasSubstr("[application \"A\"]\n"));
    EXPECT_EQ(readFile(database()), before);
    EXPECT_FALSE(std::filesystem::exists(database() + "-wal"));
    EXPECT_FALSE(std::filesystem::exists(database() + "-shm"));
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
    // Three headings, the product's six entries, A's five and the 1500.
    EXPECT_EQ(listed.out, "1514\n");
    EXPECT_THAT(listed.err, Not(HasSubstr("launch-host:")));
}

}  // namespace
}  // namespace Kestrin::App
