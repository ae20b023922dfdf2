#include "Listing.h"

#include <cstdio>
#include <string>

#include "Text.h"

namespace Kestrin::Tools {
namespace {

using Entry = App::SettingsDatabase::StoredEntry;

std::string number(const Entry& entry) {
    if (entry.type == Entry::Type::Integer) return std::to_string(entry.integer);
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", entry.real);
    return text;
}

// The kind's name, or its number for a kind this program does not know.
std::string kindOf(const Entry& entry) {
    const char* name = App::SettingsDatabase::kindName(entry.kind);
    return name ? name : std::to_string(entry.kind);
}

// True when the value has the form its kind promises.
bool expected(const Entry& entry) {
    const std::string kind = kindOf(entry);
    if (kind == "text") return entry.type == Entry::Type::Blob;
    if (kind == "int32" || kind == "int64") return entry.type == Entry::Type::Integer;
    if (kind == "bool") {
        return entry.type == Entry::Type::Integer && (entry.integer == 0 || entry.integer == 1);
    }
    return false;
}

const char* typeName(Entry::Type type) {
    switch (type) {
        case Entry::Type::Integer: return "integer";
        case Entry::Type::Real: return "real";
        case Entry::Type::Text: return "text";
        case Entry::Type::Blob: return "blob";
        default: return "null";
    }
}

// The value, with its texts written by `text`.
std::string valueOf(const Entry& entry, std::string (*text)(const std::string&)) {
    if (entry.type == Entry::Type::Text || entry.type == Entry::Type::Blob) {
        return text(entry.bytes);
    }
    if (entry.type == Entry::Type::Null) return "null";
    if (kindOf(entry) == "bool" && expected(entry)) return entry.integer ? "true" : "false";
    return number(entry);
}

// The entry's value as the text listing shows it, with what it says of the
// value's form.
std::string plainText(const Entry& entry) {
    std::string line = valueOf(entry, quoted);
    if (!expected(entry)) {
        line +=
            std::string(" (kind ") + kindOf(entry) + ", stored as " + typeName(entry.type) + ")";
    } else if (kindOf(entry) == "int64") {
        line += " (64-bit)";
    }
    return line;
}

}  // namespace

void printListing(const App::SettingsDatabase& database,
                  const std::optional<std::string>& application, bool json, std::ostream& out) {
    ListingWriter listing(out, json);
    database.forEachEntry(application, [&](const Entry& entry) {
        const char* name = App::SettingsDatabase::kindName(entry.kind);
        std::string object = std::string("{\"kind\":") +
                             (name ? jsonString(name) : std::to_string(entry.kind)) +
                             ",\"value\":" + valueOf(entry, jsonString);
        if (!expected(entry)) object += std::string(",\"stored\":\"") + typeName(entry.type) + '"';
        listing.entry(entry.application, entry.key, plainText(entry), object + '}');
    });
    listing.finish();
}

}  // namespace Kestrin::Tools
