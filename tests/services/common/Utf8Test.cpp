// The strict UTF-8 check that every name passes: each form that UTF-16
// could not give back byte for byte is refused, at each length's edges.
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include <kestrin/services/Utf8.h>

namespace Kestrin::App {
namespace {

struct Utf8Case {
    const char* what;
    std::string text;
    bool valid;
};

// Prints the description instead of the text, since many of the texts are not valid UTF-8 and
// would garble the test's output.
void PrintTo(const Utf8Case& c, std::ostream* out) { *out << c.what; }

class Utf8Check : public testing::TestWithParam<Utf8Case> {};

// None of the texts holds a NUL byte, so the flag that allows NUL must not change the answer.
// Framing also gives a cut character another way to fail: E2 82 alone ends too early, while in the
// frame a "z" stands where its third byte belongs.
TEST_P(Utf8Check, AcceptsOnlyStrictUtf8) {
    const auto& c = GetParam();
    EXPECT_EQ(IsUtf8(c.text, false), c.valid);
    EXPECT_EQ(IsUtf8(c.text, true), c.valid);
    // The same text framed by ASCII: the check does not stop at its edges.
    EXPECT_EQ(IsUtf8("a" + c.text + "z", false), c.valid);
}

// Valid and refused cases meet at the borders, where often the second byte decides. E0 A0 80 is
// U+0800, but E0 9F BF would be U+07FF, which fits in two bytes and is thus overlong. F4 8F BF BF
// is U+10FFFF, while F4 90 80 80 would be U+110000. The surrogate pair spells D83D and DE00 in
// three bytes each; UTF-8 writes that character, U+1F600, as the four bytes F0 9F 98 80 instead.
INSTANTIATE_TEST_SUITE_P(
    Utf8, Utf8Check,
    testing::Values(Utf8Case{"empty", "", true}, Utf8Case{"ASCII", "Editor 1.0", true},
                    Utf8Case{"DEL, the last ASCII", "\x7f", true},
                    Utf8Case{"U+0080, the first of two bytes", "\xc2\x80", true},
                    Utf8Case{"U+07FF, the last of two bytes", "\xdf\xbf", true},
                    Utf8Case{"U+0800, the first of three bytes", "\xe0\xa0\x80", true},
                    Utf8Case{"U+D7FF, just below the surrogates", "\xed\x9f\xbf", true},
                    Utf8Case{"U+E000, just above the surrogates", "\xee\x80\x80", true},
                    Utf8Case{"U+FFFF, the last of three bytes", "\xef\xbf\xbf", true},
                    Utf8Case{"U+10000, the first of four bytes", "\xf0\x90\x80\x80", true},
                    Utf8Case{"U+10FFFF, the last code point", "\xf4\x8f\xbf\xbf", true},
                    Utf8Case{"mixed lengths", "Grüße, 世界 😀", true},
                    Utf8Case{"overlong NUL", "\xc0\x80", false},
                    Utf8Case{"overlong slash", "\xc0\xaf", false},
                    Utf8Case{"overlong of two bytes", "\xc1\xbf", false},
                    Utf8Case{"overlong of three bytes", "\xe0\x9f\xbf", false},
                    Utf8Case{"overlong of four bytes", "\xf0\x8f\xbf\xbf", false},
                    Utf8Case{"U+D800, the first surrogate", "\xed\xa0\x80", false},
                    Utf8Case{"U+DFFF, the last surrogate", "\xed\xbf\xbf", false},
                    Utf8Case{"a surrogate pair in UTF-8", "\xed\xa0\xbd\xed\xb8\x80", false},
                    Utf8Case{"U+110000, past the last code point", "\xf4\x90\x80\x80", false},
                    Utf8Case{"a lead byte of five bytes", "\xf8\x88\x80\x80\x80", false},
                    Utf8Case{"a lead byte past U+10FFFF", "\xf5\x80\x80\x80", false},
                    Utf8Case{"0xFF", "\xff", false}, Utf8Case{"0xFE", "\xfe", false},
                    Utf8Case{"a lone continuation byte", "\x80", false},
                    Utf8Case{"two bytes cut to one", "caf\xc3", false},
                    Utf8Case{"three bytes cut to two", "\xe2\x82", false},
                    Utf8Case{"four bytes cut to three", "\xf0\x9f\x98", false},
                    Utf8Case{"a lead byte followed by ASCII", "\xc3(", false},
                    Utf8Case{"a continuation that is a lead byte", "\xe2\xc2\xac", false}));

// Covers a NUL alone, between letters and after a two-byte character. The last check adds C0 80,
// the overlong spelling of NUL, which stays refused even where a real NUL byte may pass.
TEST(Utf8, NulPassesOnlyWhenAllowed) {
    // The lengths are explicit because a string built from the bare literal would end before its
    // first NUL, and the refusal would go untested.
    for (const std::string& text :
         {std::string("\0", 1), std::string("a\0b", 3), std::string("\xc3\xa9\0", 3)}) {
        EXPECT_FALSE(IsUtf8(text, false));
        EXPECT_TRUE(IsUtf8(text, true));
    }
    // Allowing NUL lets nothing else through.
    EXPECT_FALSE(IsUtf8(std::string("\0\xc0\x80", 3), true));
}

}  // namespace
}  // namespace Kestrin::App
