// Reading a version text strictly, so that the version read is the one
// written.
#include <cstdint>
#include <limits>

#include <kestrin/services/VersionText.h>

namespace Kestrin::App {

// Reads digits and single separators in turn, and gives no version at all on the first departure,
// where VersionFromString would substitute 0 or saturate.
std::optional<Core::Version> ParseVersionText(const std::string& text) {
    Core::Version version;
    std::size_t at = 0;
    while (true) {
        const std::size_t begin = at;
        std::uint64_t value = 0;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
            value = value * 10 + static_cast<unsigned>(text[at] - '0');
            // Checked after each digit, so the 64-bit value cannot wrap however long the number
            // is.
            if (value > std::numeric_limits<Core::Version::Component>::max()) return std::nullopt;
        }
        // An empty field fails here, so "", "1." and "1..2" are refused, as is a fifth number.
        if (at == begin || version.size() == Core::Version::kMaxComponents) return std::nullopt;
        version.push(static_cast<Core::Version::Component>(value));
        if (at == text.size()) return version;
        if (text[at] != '.' && text[at] != '-') return std::nullopt;
        ++at;
    }
}

}  // namespace Kestrin::App
