/*
 * Checks the conversions between Windows-1252 bytes and text: ToDisplay and FromDisplay between
 * bytes and QString, Windows1252ToUtf8 and Utf8ToWindows1252 between bytes and UTF-8, the _cp1252
 * literal, and PathText over AnsiPath. Every byte is compared with the C library's iconv reading
 * of the code page, and each byte it leaves undefined must map to the C1 control of the same
 * number. Characters outside the code page become '?', while broken UTF-8 sequences keep their
 * bytes.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <QString>
#include <string>
#include <vector>

#include "core/Text.h"

namespace tavoro {
namespace {

// The C library's own Windows-1252 converter: a second reading of the code page, written
// by others. It has no character for the five undefined bytes.
std::optional<std::u32string> libraryDecode(unsigned char byte) {
    // A fresh converter is opened for each byte and closed before returning, so no conversion
    // state carries from one byte to the next.
    iconv_t converter = iconv_open("UTF-32LE", "WINDOWS-1252");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "no Windows-1252 in iconv";
        return std::nullopt;
    }
    char in[1] = {static_cast<char>(byte)};
    char out[8] = {};
    char* in_at = in;
    char* out_at = out;
    std::size_t in_left = 1;
    std::size_t out_left = sizeof out;
    // iconv advances the pointers and shrinks the counts; it returns (size_t)-1 when the byte has
    // no character, which is how an undefined byte shows.
    const std::size_t converted = iconv(converter, &in_at, &in_left, &out_at, &out_left);
    iconv_close(converter);
    if (converted == static_cast<std::size_t>(-1)) {
        return std::nullopt;
    }
    // UTF-32LE puts the low byte first, and three bytes reach 0x10FFFF, the highest code point, so
    // the fourth byte is not read.
    const auto code = static_cast<char32_t>(static_cast<unsigned char>(out[0]) |
                                            static_cast<unsigned char>(out[1]) << 8 |
                                            static_cast<unsigned char>(out[2]) << 16);
    return std::u32string(1, code);
}

// Byte b sits at index b, so a position in the converted text names the byte it came from.
std::string allBytes() {
    std::string bytes;
    for (int b = 0; b < 256; ++b) {
        bytes += static_cast<char>(b);
    }
    return bytes;
}

TEST(Windows1252Test, EveryByteIsTheCodePagesCharacterAndComesBackUnchanged) {
    const std::string bytes = allBytes();
    // Every character the code page gives lies in the basic plane, so 256 bytes make 256 QChars
    // and shown[b] is byte b's character.
    const QString shown = ToDisplay(bytes);
    ASSERT_EQ(shown.size(), 256);
    for (int b = 0; b < 256; ++b) {
        const std::optional<std::u32string> expected = libraryDecode(static_cast<unsigned char>(b));
        // unicode() is the UTF-16 unit, widened here to compare with the library's UTF-32 value.
        const char32_t got = shown[b].unicode();
        if (expected) {
            EXPECT_EQ(got, (*expected)[0]) << "byte " << b;
        } else {
            // Undefined in the code page: the C1 control of the same number.
            EXPECT_EQ(got, static_cast<char32_t>(b)) << "byte " << b;
        }
    }
    // Both ways back must restore all 256 bytes, and the UTF-8 path must agree with QString's own
    // encoding.
    EXPECT_EQ(FromDisplay(shown), bytes);
    EXPECT_EQ(Utf8ToWindows1252(Windows1252ToUtf8(bytes)), bytes);
    EXPECT_EQ(Windows1252ToUtf8(bytes), shown.toStdString());
}

TEST(Windows1252Test, OnlyTheFiveUndefinedBytesAreLeftToTheC1Controls) {
    std::vector<int> undefined;
    // The undefined bytes are sought only among 0x80 to 0x9F, the row the code page fills with its
    // own characters.
    for (int b = 0x80; b < 0xA0; ++b) {
        if (!libraryDecode(static_cast<unsigned char>(b))) {
            undefined.push_back(b);
        }
    }
    EXPECT_EQ(undefined, (std::vector<int>{0x81, 0x8D, 0x8F, 0x90, 0x9D}));
    for (int b : undefined) {
        // A lone undefined byte must give exactly its own code point, not a replacement character.
        EXPECT_EQ(ToDisplay(std::string(1, static_cast<char>(b))), QString(QChar(b)));
    }
}

struct ToBytesCase {
    const char* name;
    QString text;
    std::string bytes;
};

class ToBytesTest : public ::testing::TestWithParam<ToBytesCase> {};

// The widget path and the UTF-8 path must give the same bytes for each case.
TEST_P(ToBytesTest, WidgetTextBecomesWindows1252Bytes) {
    EXPECT_EQ(FromDisplay(GetParam().text), GetParam().bytes);
    EXPECT_EQ(Utf8ToWindows1252(GetParam().text.toStdString()), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Characters, ToBytesTest,
    ::testing::Values(
        ToBytesCase{"accents", QString::fromUtf8("caf\xC3\xA9 \xC3\x89t\xC3\xA9"),
                    "caf\xE9 \xC9t\xE9"},
        ToBytesCase{"high_row", QString::fromUtf8("\xE2\x82\xAC \xC5\x92 \xC5\xB8 \xE2\x84\xA2"),
                    "\x80 \x8C \x9F \x99"},
        // Not in the code page: one '?' per character, even beyond the basic plane.
        ToBytesCase{"polish",
                    QString::fromUtf8("\xC5\x81\xC3\xB3"
                                      "d\xC5\xBA"),
                    "?\xF3"
                    "d?"},
        ToBytesCase{"emoji",
                    QString::fromUtf8("a\xF0\x9F\x98\x80"
                                      "b"),
                    "a?b"},
        // C1 controls the code page uses for its own characters are not in it.
        ToBytesCase{"c1_of_a_defined_byte", QString(QChar(0x80)) + QChar(0x9F), "??"},
        ToBytesCase{"nul_kept", QString("a") + QChar(0) + "b", std::string("a\0b", 3)}),
    [](const auto& info) { return std::string(info.param.name); });

struct Utf8Case {
    const char* name;
    std::string utf8;
    std::string bytes;
};

class Utf8ToBytesTest : public ::testing::TestWithParam<Utf8Case> {};

// A sequence that is not valid UTF-8 is copied byte for byte rather than turned into '?'; a valid
// sequence beside it is still converted, as the mixed case shows.
TEST_P(Utf8ToBytesTest, ABrokenSequenceKeepsItsBytes) {
    EXPECT_EQ(Utf8ToWindows1252(GetParam().utf8), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Sequences, Utf8ToBytesTest,
                         ::testing::Values(Utf8Case{"already_8_bit", "caf\xE9", "caf\xE9"},
                                           Utf8Case{"cut_at_the_end", "LFP\xC3", "LFP\xC3"},
                                           Utf8Case{"stray_continuation",
                                                    "a\xA9"
                                                    "b",
                                                    "a\xA9"
                                                    "b"},
                                           Utf8Case{"overlong_slash", "\xC0\xAF", "\xC0\xAF"},
                                           Utf8Case{"surrogate", "\xED\xA0\x80", "\xED\xA0\x80"},
                                           Utf8Case{"mixed", "\xC3\xA9\xE9", "\xE9\xE9"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Windows1252Test, TheProgramsOwnLiteralsAreWindows1252Bytes) {
    // constexpr: the literal is converted while compiling and yields a string_view.
    constexpr std::string_view sent = "Plan de vol envoyé"_cp1252;
    EXPECT_EQ(sent, "Plan de vol envoy\xE9");
    // The byte just past the view's size must be a terminating NUL, so data() can go where a C
    // string is wanted.
    EXPECT_EQ(sent.data()[sent.size()], '\0');
    EXPECT_EQ(
        "d\xC3\xA9pass\xC3\xA9"
        "e \xE2\x82\xAC"_cp1252,
        "d\xE9pass\xE9"
        "e \x80");
    EXPECT_EQ(""_cp1252, "");
}

TEST(Windows1252Test, TheSimulatorsPathBytesNameTheFileOfThoseCharacters) {
    // Linux has no ANSI code page: the bytes are read as Windows-1252.
    EXPECT_EQ(PathText(AnsiPath("/tmp/Vols d\xE9j\xE0/LF\xC9G.pln")),
              "/tmp/Vols d\xC3\xA9j\xC3\xA0/LF\xC3\x89G.pln");
    // An empty path gives an empty text.
    EXPECT_EQ(PathText(AnsiPath("")), "");
}

}  // namespace
}  // namespace tavoro
