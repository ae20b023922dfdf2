// The conversions between the stores' UTF-8 and the registry's UTF-16, which
// run without the system's help and so must match it by themselves.
#include <string>

#include <gtest/gtest.h>

#include "record/Utf16.h"

namespace Kestrin::App::Registry {
namespace {

TEST(Utf16, RoundTripsEveryPlane) {
    for (const std::string& text :
         {std::string(""), std::string("ASCII"), std::string("Éditeur"), std::string("日本語"),
          std::string("\xf0\x9f\x98\x80 beyond the BMP"), std::string("nul\0inside", 10)}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(utf8Of(utf16Of(text)), text);
        // A registry text is terminated, and read up to its first NUL.
        const std::string bytes = registryTextOf(text);
        EXPECT_EQ(bytes.size() % 2, 0u);
        EXPECT_EQ(bytes.substr(bytes.size() - 2), std::string(2, '\0'));
        EXPECT_EQ(utf8OfRegistryText(bytes), text.substr(0, text.find('\0')));
    }
    EXPECT_EQ(utf16Of("\xf0\x9f\x98\x80"), std::u16string(u"\xd83d\xde00"));
}

// Other writers may leave lone surrogates and odd byte counts; they read as
// the system reads them, never past the value.
TEST(Utf16, ReadsWhatOnlyOtherWritersLeave) {
    EXPECT_EQ(utf8Of(std::u16string(u"a\xd800z")), "a\xef\xbf\xbdz");
    EXPECT_EQ(utf8Of(std::u16string(u"\xdc00")), "\xef\xbf\xbd");
    EXPECT_EQ(utf8OfRegistryText(std::string("a\0b", 3)), "a");
    EXPECT_EQ(utf8OfRegistryText(std::string("a\0b\0c", 5)), "ab");
}

}  // namespace
}  // namespace Kestrin::App::Registry
