#pragma once

#include <QString>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavoro {

// Every text the program exchanges, with the server's lines, the simulator, plan files and
// corvanta.ini, is 8-bit: bytes in Windows-1252, the code page of the pilots' machines.
// The logic keeps them as bytes (std::string) and passes them on unchanged; a widget gets
// them as QString through ToDisplay and gives them back through FromDisplay, the one pair
// of functions that reads the code page. The program's own texts that become such bytes
// are written with the _cp1252 literal below.

// Each byte as its Windows-1252 character. The five bytes the code page leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the C1 controls of the same number, as Windows
// decodes them, so that every byte has a character and comes back unchanged.
QString ToDisplay(std::string_view windows1252);

// What a widget holds, back to Windows-1252 bytes. A character the code page cannot hold
// (a Polish "ł", a Greek letter, an emoji) becomes one '?', as Windows writes it in the
// ANSI code page: the text keeps its length in characters and the loss shows.
std::string FromDisplay(const QString& text);

// The same code page between 8-bit bytes and UTF-8 bytes, for what arrives as UTF-8 (a
// plan file that declares it) and what leaves as UTF-8 (JSON). Utf8ToWindows1252 keeps a
// byte that begins no valid UTF-8 sequence as it is: such a byte is 8-bit text already.
std::string Windows1252ToUtf8(std::string_view windows1252);
std::string Utf8ToWindows1252(std::string_view utf8);

namespace text_detail {

template <std::size_t N>
struct Utf8Literal {
    char bytes[N]{};
    consteval Utf8Literal(const char (&text)[N]) {
        for (std::size_t i = 0; i < N; ++i) {
            bytes[i] = text[i];
        }
    }
};

template <std::size_t N>
struct Windows1252Literal {
    char bytes[N]{};  // zero-terminated: N holds the UTF-8 form, never shorter
    std::size_t size = 0;
};

// The characters Windows-1252 puts at 0x80 to 0x9F; every other byte is the character of
// the same number. The five it leaves undefined keep their own code, as Windows decodes
// them.
inline constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The Windows-1252 byte of a code point, or -1 when the code page has none.
constexpr int windows1252Byte(char32_t code) {
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) {
        return static_cast<int>(code);
    }
    for (int i = 0; i < 32; ++i) {
        if (kHigh[i] == code) {
            return 0x80 + i;
        }
    }
    return -1;
}

// A literal's UTF-8 (the source files' encoding) as Windows-1252, at compile time; a
// character outside the code page or a broken sequence stops the build.
template <Utf8Literal Text>
consteval auto toWindows1252() {
    constexpr std::size_t kSize = sizeof(Text.bytes);
    Windows1252Literal<kSize> out;
    for (std::size_t i = 0; i + 1 < kSize;) {
        const auto lead = static_cast<unsigned char>(Text.bytes[i]);
        unsigned code = lead;
        std::size_t length = 1;
        if (lead >= 0xF0) {
            code = lead & 0x07u;
            length = 4;
        } else if (lead >= 0xE0) {
            code = lead & 0x0Fu;
            length = 3;
        } else if (lead >= 0xC0) {
            code = lead & 0x1Fu;
            length = 2;
        } else if (lead >= 0x80) {
            throw "a literal's text is not UTF-8";
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(Text.bytes[i + k]);
            if ((next & 0xC0u) != 0x80u) {
                throw "a literal's text is not UTF-8";
            }
            code = (code << 6) | (next & 0x3Fu);
        }
        const int byte = windows1252Byte(code);
        if (byte < 0) {
            throw "a literal holds a character Windows-1252 does not have";
        }
        out.bytes[out.size++] = static_cast<char>(byte);
        i += length;
    }
    return out;
}

template <Utf8Literal Text>
inline constexpr auto kWindows1252 = toWindows1252<Text>();

}  // namespace text_detail

// "Plan de vol envoyé"_cp1252: the program's own text as the 8-bit bytes it is sent and
// shown as. The view's bytes are followed by a zero, so .data() is a C string too.
template <text_detail::Utf8Literal Text>
constexpr std::string_view operator""_cp1252() {
    return {text_detail::kWindows1252<Text>.bytes, text_detail::kWindows1252<Text>.size};
}

std::string_view TrimBlanks(std::string_view text);

// ASCII letters compared without regard to case; other bytes must be equal.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
// `text` with A to Z folded to lower case, as EqualsIgnoringCase folds them.
std::string AsciiLower(std::string_view text);

bool StartsWith(std::string_view text, std::string_view prefix);

// Paths are not texts: the program holds the paths it finds or is given (its own
// configuration file, a file picked in a dialog, the folders it remembers in corvanta.ini)
// as UTF-8, whatever the system's own encoding of paths, so that any folder name can be
// held. On Windows a narrow path would be read in the ANSI code page, and a folder named
// with an accent would not be found.
std::filesystem::path Utf8Path(std::string_view utf8);
std::string PathText(const std::filesystem::path& path);
// A path held as UTF-8, for a widget or a dialog, and back.
QString DisplayPath(std::string_view utf8);
std::string PathFromDisplay(const QString& path);

// A path the simulator gives as 8-bit bytes (its flight-plan path): on Windows in the
// system's ANSI code page, as the simulator wrote it. Elsewhere, where the stand-in
// simulator plays a Windows one, the bytes are Windows-1252 like its other texts, and name
// the file of the same name on the local file system.
std::filesystem::path AnsiPath(std::string_view bytes);

}  // namespace tavoro
