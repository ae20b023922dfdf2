// The comparison of versions and the reading, shrinking and writing of their
// text.
#include <algorithm>
#include <limits>

#include <kestrin/host/Version.h>

namespace Kestrin::Core {

// Reading builds a Version by pushing one number per field, shrinking copies its leading
// components, and writing prints components back with a delimiter between them. Comparison walks
// all kMaxComponents positions instead of stopping at size(), so a version that writing padded
// with zeros still equals the shorter one it came from.
bool operator==(const Version& left, const Version& right) {
    for (std::size_t index = 0; index < Version::kMaxComponents; ++index) {
        if (left.component(index) != right.component(index)) return false;
    }
    return true;
}

bool operator!=(const Version& left, const Version& right) { return !(left == right); }

namespace Util {
namespace {

constexpr Version::Component kLargestComponent = std::numeric_limits<Version::Component>::max();

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The value of the leading digits of [begin, end), saturated.
Version::Component leadingNumber(std::string::const_iterator begin,
                                 std::string::const_iterator end) {
    Version::Component value = 0;
    for (auto it = begin; it != end && isDigit(*it); ++it) {
        const auto digit = static_cast<Version::Component>(*it - '0');
        // Tested by division before the multiplication, which could otherwise wrap. With
        // 4294967295 the largest, a value of 429496729 still takes the digit 5, while the digit 6
        // saturates.
        if (value > (kLargestComponent - digit) / 10) return kLargestComponent;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

Version VersionFromString(const std::string& text, const std::string& delimiters) {
    Version version;
    if (text.empty()) return version;

    auto fieldBegin = text.begin();
    while (version.size() < Version::kMaxComponents) {
        const auto fieldEnd =
            std::find_first_of(fieldBegin, text.end(), delimiters.begin(), delimiters.end());
        version.push(leadingNumber(fieldBegin, fieldEnd));
        // Leaves before stepping past the end. A trailing delimiter does not stop here: "1." goes
        // on to an empty last field and gives 1 and 0.
        if (fieldEnd == text.end()) break;
        fieldBegin = fieldEnd + 1;
    }
    return version;
}

Version ShrinkVersion(const Version& version, std::int32_t count) {
    Version shrunk;
    // A negative count becomes 0 before the conversion to std::size_t, where it would turn huge
    // and keep everything.
    const auto keep = std::min<std::size_t>(version.size(), count > 0 ? count : 0);
    for (std::size_t index = 0; index < keep; ++index) shrunk.push(version.component(index));
    return shrunk;
}

std::string VersionToString(const Version& version, std::int32_t count,
                            const std::string& delimiter) {
    std::string text;
    const auto written = std::min<std::size_t>(Version::kMaxComponents, count > 0 ? count : 0);
    for (std::size_t index = 0; index < written; ++index) {
        if (index > 0) text += delimiter;
        text += std::to_string(version.component(index));
    }
    return text;
}

}  // namespace Util
}  // namespace Kestrin::Core
