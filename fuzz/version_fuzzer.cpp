// Any text and delimiters: the version library never crashes, and a shrunk
// version written with one of the delimiters reads back unchanged.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include <kestrin/host/Version.h>

using namespace Kestrin::Core;

namespace {

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "property violated: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string delimiters = input.ConsumeRandomLengthString(8);
    const auto count = input.ConsumeIntegralInRange<std::int32_t>(-2, 6);
    const std::string text = input.ConsumeRemainingBytesAsString();

    const Version read = Util::VersionFromString(text, delimiters);
    require(read.size() <= Version::kMaxComponents, "too many components");

    // What the module stores and reads back.
    const Version shrunk = Util::ShrinkVersion(Util::VersionFromString(text, ".-"), 3);
    const std::string stored = Util::VersionToString(shrunk, 3, "-");
    require(!(Util::ShrinkVersion(Util::VersionFromString(stored, ".-"), 3) != shrunk),
            "stored version does not read back");

    // The general form, with the caller's delimiters and count.
    const bool digitDelimiter = delimiters.find_first_of("0123456789") != std::string::npos;
    if (!digitDelimiter && count >= 1 &&
        count <= static_cast<std::int32_t>(Version::kMaxComponents)) {
        for (char delimiter : delimiters) {
            const Version kept = Util::ShrinkVersion(read, count);
            const std::string written =
                Util::VersionToString(kept, count, std::string(1, delimiter));
            require(Util::VersionFromString(written, delimiters) == kept,
                    "written version does not read back");
        }
    }
    return 0;
}
