// The redo record a registry start writes before it applies anything: what
// it encodes reads back as it was, and anything torn, foreign or unsafe is
// refused whole, naming the entry that is at fault.
#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "record/RedoRecord.h"
#include "record/Utf16.h"

namespace Kestrin::App::Registry {
namespace {

using testing::HasSubstr;

RedoEntry set(std::optional<std::string> application, std::string name, RawValue value) {
    RedoEntry entry;
    entry.application = std::move(application);
    entry.name = std::move(name);
    entry.value = std::move(value);
    return entry;
}

RedoEntry removal(std::optional<std::string> application, std::string name) {
    RedoEntry entry;
    entry.application = std::move(application);
    entry.name = std::move(name);
    entry.removal = true;
    return entry;
}

RawValue text(const std::string& utf8) { return {kRegSz, registryTextOf(utf8)}; }
RawValue dword(std::uint32_t value) {
    std::string bytes;
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(value >> shift);
    return {kRegDword, bytes};
}

bool sameEntries(const std::vector<RedoEntry>& a, const std::vector<RedoEntry>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].application != b[i].application || a[i].name != b[i].name ||
            a[i].removal != b[i].removal || (!a[i].removal && !(a[i].value == b[i].value))) {
            return false;
        }
    }
    return true;
}

// A start's writes as the stores make them: both stores, texts beyond
// ASCII, integers, bytes that are no text, and removals.
std::vector<RedoEntry> aStart() {
    return {
        set(std::nullopt, "InstallDateTime", text("2026-12-01T09:30:00Z")),
        set(std::nullopt, "ProductInstallType", dword(1)),
        set(std::string("Éditeur"), "Version", text("1-4-2")),
        set(std::string("日本語"), "Blob", {kRegBinary, std::string("\0\xff\x01", 3)}),
        set(std::string("A"), "Wide", {kRegQword, std::string(8, '\x7f')}),
        removal(std::nullopt, "Obsolete"),
        removal(std::string("A"), "Gone"),
    };
}

TEST(RedoRecord, ReadsBackWhatItWrote) {
    for (const auto& entries : {std::vector<RedoEntry>{}, aStart()}) {
        const std::string record = encodeRedoRecord(entries);
        EXPECT_TRUE(sameEntries(readRedoRecord(record), entries));
        // The bytes fix the format: the magic, version 1, the payload's
        // length, little-endian.
        EXPECT_EQ(record.substr(0, 5), std::string("KPSR\x01", 5));
        const std::uint32_t payload =
            static_cast<unsigned char>(record[5]) | static_cast<unsigned char>(record[6]) << 8 |
            static_cast<unsigned char>(record[7]) << 16 |
            static_cast<std::uint32_t>(static_cast<unsigned char>(record[8])) << 24;
        EXPECT_EQ(payload, record.size() - 9 - 4);
    }
}

// Whatever another writer, a torn write or a bit flip left: refused, never
// partly read.
TEST(RedoRecord, RefusesWhatIsNotWhole) {
    const std::string good = encodeRedoRecord(aStart());
    std::string flipped = good;
    flipped[good.size() / 2] ^= 0x10;
    std::string newer = good;
    newer[4] = 2;
    struct Case {
        const char* name;
        std::string record;
        const char* cause;
    };
    const Case cases[] = {
        {"empty", "", "not a record of ours"},
        {"foreign", "PK\x03\x04 something else entirely", "not a record of ours"},
        {"cut short", good.substr(0, good.size() - 1), "torn"},
        {"grown", good + "x", "torn"},
        {"bit flip", flipped, "checksum mismatch"},
        {"newer version", newer, "record version 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            readRedoRecord(c.record);
            ADD_FAILURE() << "accepted";
        } catch (const RedoRecordError& error) {
            EXPECT_THAT(error.what(), HasSubstr(c.cause));
        }
    }
}

// A record whose checksum holds but whose second entry the stores would
// never write is refused before its first entry could be applied, and the
// message says which entry and why.
TEST(RedoRecord, ChecksEveryEntryBeforeAnyIsApplied) {
    struct Case {
        const char* name;
        RedoEntry bad;
        const char* cause;
    };
    const Case cases[] = {
        {"application with a backslash", set(std::string("a\\b"), "Version", text("1")), "entry 2"},
        {"empty application", set(std::string(""), "Version", text("1")), "application's name"},
        {"name not UTF-8", set(std::nullopt, "\xff", text("1")), "UTF-8"},
        {"the record's own name", set(std::nullopt, "kestrinpendingstart", text("1")), "reserved"},
        {"short DWORD", set(std::nullopt, "IsRun", {kRegDword, "ab"}), "REG_DWORD of 2"},
        {"unterminated text", set(std::nullopt, "IsRun", {kRegSz, "a"}), "REG_SZ"},
        {"a type never written", set(std::nullopt, "IsRun", {kRegMultiSz, std::string(4, '\0')}),
         "REG_MULTI_SZ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string record =
            encodeRedoRecord({set(std::nullopt, "InstallDateTime", text("x")), c.bad});
        // Whole and checksum-valid: only the entries' own check refuses it.
        EXPECT_EQ(decodeRedoRecord(record).size(), 2u);
        try {
            readRedoRecord(record);
            ADD_FAILURE() << "accepted";
        } catch (const RedoRecordError& error) {
            EXPECT_THAT(error.what(), HasSubstr("entry 2"));
            EXPECT_THAT(error.what(), HasSubstr(c.cause));
        }
    }
}

}  // namespace
}  // namespace Kestrin::App::Registry
