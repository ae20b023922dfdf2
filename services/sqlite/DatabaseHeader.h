#pragma once

// What marks a database file as a store of ours, checked from the file's
// header before SQLite opens it and from the pragmas after.

#include <cstdint>
#include <string>

namespace Kestrin::App::Sqlite {

// Marks a database as one of ours ("KLTS").
inline constexpr std::int32_t kApplicationId = 0x4B4C5453;

// The size of the header that SQLite writes at the start of a database file.
inline constexpr std::size_t kHeaderSize = 100;

// Refuses a database whose application id is not ours (NotOurs), or whose
// schema is newer than this code (NewerSchema) or missing (NotOurs),
// wherever the two numbers were read from: the file's header or the
// pragmas, which also see what a write-ahead log holds.
void checkIdentity(const std::string& path, std::int64_t applicationId, std::int64_t schemaVersion);

// What the header says of a file that is ours.
struct HeaderFacts {
    // A file being created: no bytes yet.
    bool empty = true;
    // The file's header says it is in WAL mode.
    bool inWal = false;
    // The size of its pages in bytes, which WAL mode keeps as it is; 0 when
    // the header gives none that SQLite would use.
    std::int64_t pageSize = 0;
};

// Refuses, from its first `size` bytes alone, a file that is not one of our
// databases, before SQLite may roll a journal or a write-ahead log into it.
// An empty file is one being created; it may have a rollback journal beside
// it (a creation that was killed), but never a write-ahead log of its own
// (`walSize` is that of the write-ahead log beside it).
HeaderFacts checkHeader(const std::string& path, const unsigned char* header, std::size_t size,
                        std::size_t walSize);

}  // namespace Kestrin::App::Sqlite
