// The check of a database file's first bytes: SQLite's magic, our
// application id and a schema this code reads.
#include "DatabaseHeader.h"

#include <cstring>

#include <kestrin/services/SqliteProductSettings.h>
#include <kestrin/services/StoreError.h>

namespace Kestrin::App::Sqlite {
namespace {

// Each byte is widened before its shift, since a plain byte promotes to int, where 0x80 or more
// shifted by 24 would not fit. Bytes 00 00 10 00 give 4096.
std::uint32_t bigEndian32(const unsigned char* bytes) {
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 |
           std::uint32_t(bytes[2]) << 8 | std::uint32_t(bytes[3]);
}

}  // namespace

void checkIdentity(const std::string& path, std::int64_t applicationId,
                   std::int64_t schemaVersion) {
    using Reason = StoreError::Reason;
    // Tested before the schema, so that another program's database with a high version is reported
    // as NotOurs, not as NewerSchema.
    if (applicationId != kApplicationId) {
        throw StoreError(Reason::NotOurs, path, "not a settings database of ours");
    }
    if (schemaVersion > SqliteProductSettings::kSchemaVersion) {
        throw StoreError(Reason::NewerSchema, path,
                         "written by a newer schema (" + std::to_string(schemaVersion) +
                             "); this program reads schema " +
                             std::to_string(SqliteProductSettings::kSchemaVersion));
    }
    if (schemaVersion < 1) {
        throw StoreError(Reason::NotOurs, path, "not a settings database of ours (no schema)");
    }
}

HeaderFacts checkHeader(const std::string& path, const unsigned char* header, std::size_t size,
                        std::size_t walSize) {
    if (size == 0) {
        if (walSize > 0) {
            throw StoreError(
                StoreError::Reason::NotOurs, path,
                "not a settings database of ours (an empty file with a write-ahead log)");
        }
        return HeaderFacts{};
    }
    static const char kMagic[] = "SQLite format 3";  // with its NUL, 16 bytes
    // The size is tested first, so that neither the comparison nor the fixed offsets read below go
    // past a short file's bytes.
    if (size < kHeaderSize || std::memcmp(header, kMagic, sizeof kMagic) != 0) {
        throw StoreError(StoreError::Reason::NotOurs, path,
                         "not a settings database (no SQLite header)");
    }
    // The signed casts turn a field with its top bit set negative: a schema of FF FF FF FF becomes
    // -1 and is refused as missing.
    checkIdentity(path, static_cast<std::int32_t>(bigEndian32(header + 68)),
                  static_cast<std::int32_t>(bigEndian32(header + 60)));
    // Stored in two bytes, where 1 stands for 65536.
    const std::int64_t stored = std::int64_t(header[16]) << 8 | header[17];
    const std::int64_t pageSize = stored == 1 ? 65536 : stored;
    // A power of two shares no bit with the number below it: 4096 & 4095 is 0, but 1000 & 999 is
    // 992, so 1000 is reported as 0 rather than refused.
    const bool pageSizeValid = pageSize >= 512 && (pageSize & (pageSize - 1)) == 0;
    return HeaderFacts{false, header[18] == 2 && header[19] == 2, pageSizeValid ? pageSize : 0};
}

}  // namespace Kestrin::App::Sqlite
