// Random parts of private file names, from getrandom() where the system has
// it and from the standard library's random device elsewhere.
#include <kestrin/filetrust/PrivateName.h>

#if defined(__linux__)
#include <sys/random.h>
#endif

#include <cstdint>
#include <random>

namespace Kestrin::FileTrust {

std::string randomNamePart() {
    std::uint64_t bits = 0;
#if defined(__linux__)
    if (::getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits))
#endif
    {
        std::random_device device;
        bits = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }
    static const char kHex[] = "0123456789abcdef";
    static_assert(kRandomNamePartSize * 4 == sizeof bits * 8, "one hex digit per four bits");
    std::string text(kRandomNamePartSize, '0');
    for (std::size_t i = 0; i < kRandomNamePartSize; ++i)
        text[i] = kHex[(bits >> (60 - 4 * i)) & 15];
    return text;
}

}  // namespace Kestrin::FileTrust
