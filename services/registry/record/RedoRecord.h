#pragma once

// The redo record of a start: its format, and the checks that a record must
// pass whole before any of it is applied.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "record/RegistryTypes.h"

namespace Kestrin::App::Registry {

// The redo record of a start: every write of its transaction, written as one
// registry value before any of them is applied, so that a process killed
// while applying them leaves the whole start for the next one to finish.
// The format (docs/design.md) is little-endian throughout:
//   "KPSR", version 1, payload length, payload, CRC-32 of all before it
// and the payload an entry count and the entries.

// One write: a value set (its type and bytes) or removed; no application
// for the product store.
struct RedoEntry {
    std::optional<std::string> application;
    std::string name;
    bool removal = false;
    // Only for a set.
    RawValue value;
};

// A record refused, saying why: not whole, not ours, of another version, or
// with an entry that the stores would not write.
class RedoRecordError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string encodeRedoRecord(const std::vector<RedoEntry>& entries);

// The entries of a whole record of this version, in its order; throws
// RedoRecordError for anything else. Every record that it accepts is the
// one encodeRedoRecord writes for the entries it gives.
std::vector<RedoEntry> decodeRedoRecord(const std::string& record);

// Throws RedoRecordError, naming the first entry (counted from 1) whose
// application name, value name or form the stores would refuse to write.
void checkRedoEntries(const std::vector<RedoEntry>& entries);

// What the next start applies: a record decoded and checked whole.
std::vector<RedoEntry> readRedoRecord(const std::string& record);

}  // namespace Kestrin::App::Registry
