// The listing of both platforms' stores through IProductSettings::forEachEntry,
// an entry at a time.
#include "Listing.h"

#include <cstdio>
#include <string>
#include <variant>

#include "Json.h"
#include "Text.h"

namespace Kestrin::Tools {
namespace {

// Seventeen significant digits are enough to read the same double back, so 0.1 shows as
// 0.10000000000000001. The longest result, such as -1.7976931348623157e+308, has 24 characters and
// fits the buffer.
std::string realText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// The value as the text listing shows it.
std::string valueOf(const App::ListedEntry& entry) {
    struct Visitor {
        std::string operator()(std::monostate) const { return "null"; }
        std::string operator()(const std::string& bytes) const { return quoted(bytes); }
        std::string operator()(std::int64_t integer) const { return std::to_string(integer); }
        std::string operator()(double real) const { return realText(real); }
        std::string operator()(bool truth) const { return truth ? "true" : "false"; }
    };
    return std::visit(Visitor{}, entry.value);
}

// At most one note follows the value, and the order of the tests decides which: an odd form hides
// the 64-bit note, and that one hides an unusual kind.
std::string plainText(const App::ListedEntry& entry) {
    std::string line = valueOf(entry);
    if (!entry.oddForm.empty()) {
        line += " (kind " + entry.kind + ", stored as " + entry.oddForm + ")";
    } else if (entry.wide) {
        line += " (64-bit)";
    } else if (entry.unusualKind) {
        line += " (" + entry.kind + ")";
    }
    return line;
}

}  // namespace

void printListing(const App::IProductSettings& settings,
                  const std::optional<std::string>& application, bool json, std::ostream& out) {
    ListingWriter listing(out, json);
    // Each entry is written as it arrives, so the order of forEachEntry is the order of the
    // output. The JSON object is built only when asked for; the writer ignores it in a text
    // listing.
    settings.forEachEntry(application, [&](const App::ListedEntry& entry) {
        listing.entry(entry.application, entry.key, plainText(entry),
                      json ? line(entryJson(entry)) : std::string());
    });
    // Needed even when no entry came, since the writer's constructor has already opened the JSON
    // object.
    listing.finish();
}

}  // namespace Kestrin::Tools
