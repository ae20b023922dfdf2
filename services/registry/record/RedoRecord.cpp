// The redo record's encoding and its reader, which refuses a record that is
// not whole or holds an entry that the stores would not write.
#include "record/RedoRecord.h"

#include <cstdint>
#include <cstring>

#include <kestrin/services/Names.h>

#include "record/PrintableName.h"
#include "record/StoreRules.h"

namespace Kestrin::App::Registry {
namespace {

// A value that was cut short, grown, or written by someone else fails the
// length, the magic or the checksum.
constexpr char kMagic[4] = {'K', 'P', 'S', 'R'};
// Compared before the length and the checksum, so that a record of another version is reported by
// its number and not as torn.
constexpr unsigned char kVersion = 1;
// Magic, version byte and payload length, 4 + 1 + 4 = 9 bytes. The count of entries is already
// part of the payload.
constexpr std::size_t kHeaderSize = sizeof kMagic + 1 + 4;
constexpr std::size_t kChecksumSize = 4;
// These numbers are stored in the record, so changing one changes how existing records read.
enum Operation : unsigned char { kSet = 1, kRemove = 2 };

std::uint32_t crc32(const char* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= static_cast<unsigned char>(data[i]);
        // The mask is all ones when the low bit is set and 0 otherwise, so the polynomial is mixed
        // in just for a set bit, without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void put32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// Reads the low byte first in storage order, as put32 wrote it. It checks no bounds: the caller
// must know that four bytes follow `at`.
std::uint32_t get32(const std::string& in, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(in[at + i]);
    return value;
}

// The length in front lets the bytes hold anything, NUL included: "ab" is written as 02 00 00 00
// 61 62.
void putBytes(std::string& out, const std::string& bytes) {
    put32(out, static_cast<std::uint32_t>(bytes.size()));
    out += bytes;
}

// Reads the payload, refusing anything that runs past its end.
class PayloadReader {
public:
    // Keeps a reference to the record, which must outlive the reader.
    PayloadReader(const std::string& record, std::size_t begin, std::size_t end)
        : record_(record), at_(begin), end_(end) {}
    unsigned char byte() {
        need(1);
        return static_cast<unsigned char>(record_[at_++]);
    }
    std::uint32_t word() {
        need(4);
        const auto value = get32(record_, at_);
        at_ += 4;
        return value;
    }
    std::string bytes() {
        const std::uint32_t size = word();
        need(size);
        std::string bytes = record_.substr(at_, size);
        at_ += size;
        return bytes;
    }
    bool done() const { return at_ == end_; }

private:
    void need(std::size_t size) const {
        // at_ never passes end_, so the subtraction cannot wrap, whereas at_ + size could where
        // size_t has 32 bits and a length is close to its maximum.
        if (end_ - at_ < size) throw RedoRecordError("an entry runs past the record's end");
    }
    const std::string& record_;
    std::size_t at_;
    std::size_t end_;
};

std::string whereOf(const RedoEntry& entry) {
    return entry.application ? printableName(*entry.application) + "\\" + printableName(entry.name)
                             : printableName(entry.name);
}

}  // namespace

// Writes the header with a length of 0, appends the entries, then fills in the length and adds the
// checksum. decodeRedoRecord reads the same fields in the same order, so the two must change
// together.
std::string encodeRedoRecord(const std::vector<RedoEntry>& entries) {
    std::string record(kMagic, sizeof kMagic);
    record += static_cast<char>(kVersion);
    put32(record, 0);  // the payload's length, once it is known
    put32(record, static_cast<std::uint32_t>(entries.size()));
    for (const auto& entry : entries) {
        record += static_cast<char>(entry.removal ? kRemove : kSet);
        record += static_cast<char>(entry.application ? 1 : 0);
        if (entry.application) putBytes(record, *entry.application);
        putBytes(record, entry.name);
        // A removal ends after its name. The reader decides by the operation byte whether a type
        // and bytes follow.
        if (!entry.removal) {
            put32(record, entry.value.type);
            putBytes(record, entry.value.bytes);
        }
    }
    // The checksum is not yet there, so this counts the payload alone. With no entries the record
    // is 13 bytes here, the payload 4, and the finished record 17.
    const auto payload = static_cast<std::uint32_t>(record.size() - kHeaderSize);
    for (int i = 0; i < 4; ++i) {
        record[sizeof kMagic + 1 + i] = static_cast<char>((payload >> (8 * i)) & 0xFF);
    }
    // Comes after the length is filled in, since the checksum covers the header as well as the
    // payload.
    put32(record, crc32(record.data(), record.size()));
    return record;
}

std::vector<RedoEntry> decodeRedoRecord(const std::string& record) {
    // At least 13 bytes are needed for the reads at fixed places below, and for the size
    // subtraction in the length check not to wrap.
    if (record.size() < kHeaderSize + kChecksumSize ||
        std::memcmp(record.data(), kMagic, sizeof kMagic) != 0) {
        throw RedoRecordError("not a record of ours");
    }
    const auto version = static_cast<unsigned char>(record[sizeof kMagic]);
    if (version != kVersion) {
        throw RedoRecordError("record version " + std::to_string(version) +
                              "; this program reads version " + std::to_string(kVersion));
    }
    const std::uint32_t payload = get32(record, sizeof kMagic + 1);
    if (payload != record.size() - kHeaderSize - kChecksumSize) {
        throw RedoRecordError("torn: " + std::to_string(record.size()) + " bytes for a " +
                              std::to_string(payload) + "-byte payload");
    }
    const std::size_t end = record.size() - kChecksumSize;
    if (get32(record, end) != crc32(record.data(), end)) {
        throw RedoRecordError("checksum mismatch");
    }
    // The end leaves out the checksum, so an entry whose length is too great is refused and cannot
    // read into it.
    PayloadReader reader(record, kHeaderSize, end);
    const std::uint32_t count = reader.word();
    std::vector<RedoEntry> entries;
    // The count is not used to reserve memory. One that is too high fails in the reader when the
    // payload runs out, and one that is too low leaves bytes that the check after the loop
    // refuses.
    for (std::uint32_t i = 0; i < count; ++i) {
        RedoEntry entry;
        const unsigned char operation = reader.byte();
        if (operation != kSet && operation != kRemove) {
            throw RedoRecordError("entry " + std::to_string(i + 1) + ": unknown operation " +
                                  std::to_string(operation));
        }
        entry.removal = operation == kRemove;
        // Only 0 and 1, so that a record reads back as the bytes it was.
        const unsigned char store = reader.byte();
        if (store > 1) {
            throw RedoRecordError("entry " + std::to_string(i + 1) + ": unknown store flag " +
                                  std::to_string(store));
        }
        if (store == 1) entry.application = reader.bytes();
        entry.name = reader.bytes();
        if (!entry.removal) {
            entry.value.type = reader.word();
            entry.value.bytes = reader.bytes();
        }
        entries.push_back(std::move(entry));
    }
    if (!reader.done()) throw RedoRecordError("bytes after the last entry");
    return entries;
}

// Runs the rules in order and stops at the first fault, an empty string meaning none. Entries are
// numbered from 1 in the message, as in decodeRedoRecord.
void checkRedoEntries(const std::vector<RedoEntry>& entries) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const RedoEntry& entry = entries[i];
        std::string fault;
        if (entry.application) fault = ApplicationNameFault(*entry.application);
        // The flag is true for an entry without an application, which belongs to the product's own
        // store.
        if (fault.empty()) fault = valueNameFault(entry.name, !entry.application);
        // A removal carries no value, so there is no form to check.
        if (fault.empty() && !entry.removal) fault = writtenFormFault(entry.value);
        if (!fault.empty()) {
            throw RedoRecordError("entry " + std::to_string(i + 1) + ", " + whereOf(entry) + ": " +
                                  fault);
        }
    }
}

// Decodes the whole record and then checks every entry before returning, so a caller that applies
// the result never starts on a record with a bad entry further on.
std::vector<RedoEntry> readRedoRecord(const std::string& record) {
    auto entries = decodeRedoRecord(record);
    checkRedoEntries(entries);
    return entries;
}

}  // namespace Kestrin::App::Registry
