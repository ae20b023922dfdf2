#pragma once

// What `launch-host show` prints: a product's stores as they hold their
// entries, as text or JSON.

#include <optional>
#include <ostream>
#include <string>

#include <kestrin/services/ProductSettings.h>

namespace Kestrin::Tools {

// Lists what the product's stores hold, the product store's first, then
// each application's (or only `application`'s), as it is stored: kinds
// included, and a value of an unexpected form as it is. Streams: one entry
// is in memory at a time. As text, a heading per store and a line per entry
//   "KEY" = VALUE[ (NOTE)]
// where NOTE says "64-bit", names a kind the stores do not write, or gives
// the kind and the form of a value that does not have its kind's form. With
// `json`, one JSON object:
//   {"product":{KEY:{"kind":KIND,"value":VALUE},...},"applications":{NAME:{...},...}}
// where KIND is the store's name of the kind or the number of one this
// program does not know, and a value of an unexpected form also says how it
// is stored ("stored":"real"). KEY and NAME are the names' keys as Json.h
// gives them, unique whatever the names' bytes.
void printListing(const App::IProductSettings& settings,
                  const std::optional<std::string>& application, bool json, std::ostream& out);

}  // namespace Kestrin::Tools
