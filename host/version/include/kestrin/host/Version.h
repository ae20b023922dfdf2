#pragma once

// Version numbers of up to four components and their text, read and written: a
// shared library of its own, so that the module and its hosts share one
// Version.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include <kestrin/host/VersionExport.h>

namespace Kestrin::Core {

// A version number: up to kMaxComponents unsigned components, most
// significant first ("1.2.3" has the components 1, 2 and 3).
//
// A plain value: it owns no resources and may be copied freely.
// Missing trailing components count as 0, so 1.2 equals 1.2.0 and the
// version with no components equals 0.
class Version {
public:
    static constexpr std::size_t kMaxComponents = 4;
    using Component = std::uint32_t;

    // The version with no components.
    constexpr Version() = default;

    // The given components; those past kMaxComponents are dropped.
    Version(std::initializer_list<Component> components) {
        for (Component value : components) {
            if (size_ == kMaxComponents) break;
            components_[size_++] = value;
        }
    }

    constexpr std::size_t size() const { return size_; }

    // The component at `index`; 0 for every index at or past size().
    constexpr Component component(std::size_t index) const {
        return index < size_ ? components_[index] : 0;
    }

    // Appends one component; does nothing once kMaxComponents are held.
    void push(Component value) {
        if (size_ < kMaxComponents) components_[size_++] = value;
    }

private:
    std::array<Component, kMaxComponents> components_{};
    std::size_t size_ = 0;
};

// Versions compare component by component, missing components counting as 0.
KESTRIN_VERSION_EXPORT bool operator==(const Version& left, const Version& right);
KESTRIN_VERSION_EXPORT bool operator!=(const Version& left, const Version& right);

namespace Util {

// Reads a version from `text`. Never throws and accepts any bytes.
//
// `text` is cut into fields at every character that occurs in `delimiters`
// ("1.2-3" with ".-" gives the fields "1", "2" and "3"); the first
// Version::kMaxComponents fields become the components and the rest is
// ignored. A field's value is its leading decimal digits, saturated at the
// largest component; a field that does not start with a digit (empty, a
// letter, a blank, a NUL byte) is 0. The empty text gives the version with
// no components, which equals 0.
KESTRIN_VERSION_EXPORT Version VersionFromString(const std::string& text,
                                                 const std::string& delimiters);

// The first `count` components of `version` (fewer when it has fewer);
// a count of 0 or less gives the version with no components.
KESTRIN_VERSION_EXPORT Version ShrinkVersion(const Version& version, std::int32_t count);

// Writes exactly `count` components of `version` in decimal, missing ones as
// 0, joined by `delimiter`: (1.2, 3, "-") gives "1-2-0". A count of 0 or less
// gives the empty text; a count above Version::kMaxComponents writes
// kMaxComponents components.
//
// For every version v and count n from 1 to kMaxComponents,
// VersionFromString(VersionToString(ShrinkVersion(v, n), n, d), D) equals
// ShrinkVersion(v, n) whenever d is a single character that occurs in D and
// D holds no digit (a digit among the delimiters splits the numbers too).
KESTRIN_VERSION_EXPORT std::string VersionToString(const Version& version, std::int32_t count,
                                                   const std::string& delimiter);

}  // namespace Util
}  // namespace Kestrin::Core
