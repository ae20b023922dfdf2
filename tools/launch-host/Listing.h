#pragma once

#include <optional>
#include <ostream>
#include <string>

#include <kestrin/services/SqliteSettingsStore.h>

namespace Kestrin::Tools {

// Lists what the database holds, the product store's first, then each
// application's (or only `application`'s), as it is stored: kinds included,
// and a value of an unexpected form as it is. Streams: one entry is in memory
// at a time. With `json`, one JSON object:
//   {"product":{KEY:{"kind":KIND,"value":VALUE},...},"applications":{NAME:{...},...}}
// where KIND is "text", "int32", "int64", "bool" or the number of a kind this
// program does not know, and a value of an unexpected form also says how
// SQLite stores it ("stored":"real").
void printListing(const App::SettingsDatabase& database,
                  const std::optional<std::string>& application, bool json, std::ostream& out);

}  // namespace Kestrin::Tools
