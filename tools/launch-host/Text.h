#pragma once

// launch-host's text for terminals and messages: quoted or escaped bytes, and
// the frame of a listing as text or JSON.

#include <optional>
#include <ostream>
#include <string>

namespace Kestrin::Tools {

// `text` for a terminal or a listing: quoted, with quotes, backslashes and
// every byte outside printable ASCII escaped, so that no text can forge a
// line of the listing or reach the terminal as a control sequence.
std::string quoted(const std::string& text);

// `text` for one line of a message, unquoted: bytes outside printable ASCII,
// line breaks among them, as \xNN.
std::string printable(const std::string& text);

// Writes what stores hold, store by store, the product's first: as text, a
// heading per store and a line per entry; as JSON, one object
//   {"product":{KEY:OBJECT,...},"applications":{NAME:{KEY:OBJECT,...},...}}
class ListingWriter {
public:
    ListingWriter(std::ostream& out, bool json);

    // One entry, of the product's store or of `application`'s: as text
    // `"KEY" = TEXT`, in JSON `"KEY":OBJECT`.
    void entry(const std::optional<std::string>& application, const std::string& key,
               const std::string& text, const std::string& object);
    // Closes the JSON object.
    void finish();

private:
    std::ostream& out_;
    bool json_;
    std::optional<std::string> current_;  // the application whose store is open
    bool first_ = true;                   // no entry yet in the open store
};

}  // namespace Kestrin::Tools
