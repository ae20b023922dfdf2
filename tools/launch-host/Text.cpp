// The escaping of texts, and the frame of a listing.
#include "Text.h"

#include <cstdio>

#include "Json.h"

namespace Kestrin::Tools {
namespace {

// `text` with every byte outside printable ASCII written in `byteForm`;
// `quote`d, in double quotes with its quotes and backslashes escaped.
std::string escaped(const std::string& text, const char* byteForm, bool quote) {
    std::string out = quote ? "\"" : "";
    // Unsigned again for the range test and the format: a negative char would print as ffffffd6
    // rather than d6. An escape takes four characters and its terminator, within the eight
    // reserved.
    for (unsigned char c : text) {
        if (quote && (c == '"' || c == '\\')) {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, byteForm, static_cast<unsigned>(c));
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return quote ? out + '"' : out;
}

}  // namespace

std::string quoted(const std::string& text) { return escaped(text, "\\x%02x", true); }

std::string printable(const std::string& text) { return escaped(text, "\\x%02x", false); }

ListingWriter::ListingWriter(std::ostream& out, bool json) : out_(out), json_(json) {
    // The product's store is opened before any entry is known, so it appears even when it is
    // empty.
    out_ << (json_ ? "{\"product\":{" : "[product]\n");
}

void ListingWriter::entry(const std::optional<std::string>& application, const std::string& key,
                          const std::string& text, const std::string& object) {
    // A change of name opens a new store, so entries must come grouped, the product's before any
    // application's. A name that came back later would be opened a second time, as a duplicate
    // JSON key.
    if (application && application != current_) {
        if (json_) {
            // The first application closes the product's object and opens "applications"; a later
            // one closes just the application before it.
            out_ << (current_ ? "}," : "},\"applications\":{") << jsonText(nameKey(*application))
                 << ":{";
        } else {
            out_ << "[application " << quoted(*application) << "]\n";
        }
        current_ = application;
        first_ = true;
    }
    if (json_) {
        out_ << (first_ ? "" : ",") << jsonText(nameKey(key)) << ':' << object;
    } else {
        out_ << quoted(key) << " = " << text << '\n';
    }
    first_ = false;
}

void ListingWriter::finish() {
    // With an application open, three braces close it, "applications" and the whole. Without one,
    // "applications" is still written, empty, so a reader finds both members.
    if (json_) out_ << (current_ ? "}}}\n" : "},\"applications\":{}}\n");
}

}  // namespace Kestrin::Tools
