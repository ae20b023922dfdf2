#include "Listing.h"

#include <cstdio>
#include <string>
#include <variant>

#include "Text.h"

namespace Kestrin::Tools {
namespace {

std::string realText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// The value, with its texts written by `text`.
std::string valueOf(const App::ListedEntry& entry, std::string (*text)(const std::string&)) {
    struct Visitor {
        std::string (*text)(const std::string&);
        std::string operator()(std::monostate) const { return "null"; }
        std::string operator()(const std::string& bytes) const { return text(bytes); }
        std::string operator()(std::int64_t integer) const { return std::to_string(integer); }
        std::string operator()(double real) const { return realText(real); }
        std::string operator()(bool truth) const { return truth ? "true" : "false"; }
    };
    return std::visit(Visitor{text}, entry.value);
}

std::string plainText(const App::ListedEntry& entry) {
    std::string line = valueOf(entry, quoted);
    if (!entry.oddForm.empty()) {
        line += " (kind " + entry.kind + ", stored as " + entry.oddForm + ")";
    } else if (entry.wide) {
        line += " (64-bit)";
    } else if (entry.unusualKind) {
        line += " (" + entry.kind + ")";
    }
    return line;
}

std::string jsonObject(const App::ListedEntry& entry) {
    std::string object = "{\"kind\":" + (entry.kindKnown ? jsonString(entry.kind) : entry.kind) +
                         ",\"value\":" + valueOf(entry, jsonString);
    if (!entry.oddForm.empty()) object += ",\"stored\":" + jsonString(entry.oddForm);
    return object + '}';
}

}  // namespace

void printListing(const App::IProductSettings& settings,
                  const std::optional<std::string>& application, bool json, std::ostream& out) {
    ListingWriter listing(out, json);
    settings.forEachEntry(application, [&](const App::ListedEntry& entry) {
        listing.entry(entry.application, entry.key, plainText(entry), jsonObject(entry));
    });
    listing.finish();
}

}  // namespace Kestrin::Tools
