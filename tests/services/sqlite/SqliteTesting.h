#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <kestrin/services/SqliteProductSettings.h>
#include <kestrin/services/StoreError.h>

#include "support/FileBytes.h"
#include "support/ListedEntries.h"
#include "support/RawSql.h"
#include "support/StoreOptions.h"

namespace Kestrin::App::Testing {

// Expects opening the store at `path` to throw StoreError for `reason`,
// naming `path` and saying `cause`.
inline void expectRefused(const std::string& path, const OpenOptions& options,
                          StoreError::Reason reason, const std::string& cause) {
    try {
        SqliteProductSettings::open(path, options);
        ADD_FAILURE() << "opened " << path;
    } catch (const StoreError& error) {
        EXPECT_EQ(error.location(), path);
        EXPECT_EQ(StoreError::reasonName(error.reason()), StoreError::reasonName(reason))
            << error.what();
        EXPECT_THAT(error.cause(), testing::HasSubstr(cause));
    }
}

// Runs `write` with the stores of one transaction on the store at `path`
// (created when missing), and commits.
inline void writeStores(const std::string& path,
                        const std::function<void(ISettingsTransaction&)>& write) {
    const auto settings = SqliteProductSettings::open(path);
    const auto transaction = settings->beginTransaction();
    write(*transaction);
    transaction->commit();
}

using Kestrin::Testing::listing;

// The files of a database as they are now, for byte-for-byte comparisons;
// a failure's message gives their sizes.
struct DatabaseFiles {
    std::vector<std::string> contents;
    bool operator==(const DatabaseFiles& other) const { return contents == other.contents; }
};
inline void PrintTo(const DatabaseFiles& files, std::ostream* out) {
    for (const auto& content : files.contents) *out << content.size() << " bytes; ";
}
inline DatabaseFiles snapshot(const std::string& path) {
    DatabaseFiles files;
    for (const char* suffix : {"", "-wal", "-journal", "-shm"}) {
        files.contents.push_back(std::filesystem::exists(path + suffix)
                                     ? Kestrin::Testing::readFile(path + suffix)
                                     : std::string("<absent>"));
    }
    return files;
}

// Copies the files of the database at `from` to `to` as they are now, all
// but its shared memory, which belongs to the connections open on `from`.
inline void copyDatabase(const std::string& from, const std::string& to) {
    for (const char* suffix : {"", "-wal", "-journal"}) {
        if (std::filesystem::exists(from + suffix)) {
            Kestrin::Testing::writeFile(to + suffix, Kestrin::Testing::readFile(from + suffix));
            std::filesystem::permissions(to + suffix, std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::owner_write);
        }
    }
}

// Makes `to` a foreign database (not a store) left with a hot rollback
// journal, as a writer killed in its transaction leaves it, by way of the
// database `scratch`.
inline void makeForeignWithHotJournal(const std::string& scratch, const std::string& to) {
    Kestrin::Testing::rawSql(scratch,
                             "CREATE TABLE t (x); INSERT INTO t VALUES (randomblob(20000));");
    Kestrin::Testing::RawConnection writer(scratch);
    writer.run(
        "PRAGMA cache_size=1; BEGIN; UPDATE t SET x = randomblob(30000);"
        "INSERT INTO t SELECT randomblob(5000) FROM t;");
    copyDatabase(scratch, to);
    writer.run("ROLLBACK");
}

}  // namespace Kestrin::App::Testing
