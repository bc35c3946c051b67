/*
 * Converts text between the 8-bit Windows-1252 bytes the logic keeps, the QString a widget shows,
 * UTF-8, and file-system paths, and supplies blank trimming and ASCII case folding. Decoding maps
 * each byte to one character through characterOf, which reads the kHigh table for 0x80 to 0x9F.
 * Encoding goes through byteOf, which turns anything the code page lacks into '?'.
 * Utf8ToWindows1252 first splits its input with utf8Sequence, which accepts only well-formed
 * UTF-8. Paths travel as UTF-8 through std::u8string, so the system's own path encoding plays no
 * part.
 */
#include "core/Text.h"

#include <optional>
#include <utility>

#include "platform/AnsiCodePage.h"

namespace tavoro {

// The result views the caller's buffer, and an empty or all-blank text gives an empty view.
std::string_view TrimBlanks(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\v\f";
    auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    // This always finds a byte, because `first` did: " ab\t" gives first 1 and last 2, so
    // substr(1, 2) is "ab".
    auto last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

namespace {

// Only A to Z are folded: the texts are bytes of whatever encoding the file has.
char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

}  // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

std::string AsciiLower(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        c = asciiLower(c);
    }
    return lowered;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    // substr clamps to the text's length, so a prefix longer than the text compares unequal
    // instead of throwing.
    return text.substr(0, prefix.size()) == prefix;
}

namespace {

constexpr char kNotInCodePage = '?';

char32_t characterOf(unsigned char byte) {
    // Byte 0x80 reads kHigh[0], U+20AC. Bytes below 0x80 and from 0xA0 on are the character of the
    // same number.
    return byte >= 0x80 && byte < 0xA0 ? text_detail::kHigh[byte - 0x80] : byte;
}

char byteOf(char32_t code) {
    const int byte = text_detail::windows1252Byte(code);
    return byte < 0 ? kNotInCodePage : static_cast<char>(byte);
}

void appendUtf8(std::string& out, char32_t code) {
    // Every code the code page gives fits in three bytes: U+00E9 becomes C3 A9, and U+20AC becomes
    // E2 82 AC.
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        // The code page holds nothing beyond the basic plane.
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The code point of the UTF-8 sequence at `text[at]` and its length; a length of 0 when
// no valid sequence starts there (a stray continuation, a cut or overlong sequence, a
// surrogate, a code beyond U+10FFFF).
std::pair<char32_t, std::size_t> utf8Sequence(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        return {lead, 1};
    }
    std::size_t length = 0;
    char32_t code = 0;
    char32_t least = 0;
    // Leads C0 and C1 could only start overlong two-byte forms, so they are refused here. `least`
    // catches the overlong three- and four-byte forms below.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        least = 0x10000;
    } else {
        return {0, 0};
    }
    if (at + length > text.size()) {
        return {0, 0};
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80) {
            return {0, 0};
        }
        code = (code << 6) | (next & 0x3F);
    }
    // E0 80 80 decodes to 0, which is below 0x800, so it is refused as overlong.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return {0, 0};
    }
    return {code, length};
}

}  // namespace

QString ToDisplay(std::string_view windows1252) {
    // Each byte gives exactly one basic-plane character, so the length is known before filling.
    QString text(static_cast<qsizetype>(windows1252.size()), Qt::Uninitialized);
    QChar* out = text.data();
    for (char byte : windows1252) {
        *out++ = QChar(static_cast<char16_t>(characterOf(static_cast<unsigned char>(byte))));
    }
    return text;
}

std::string FromDisplay(const QString& text) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A character beyond the basic plane is two code units and one '?'.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
            bytes += kNotInCodePage;
            continue;
        }
        bytes += byteOf(c.unicode());
    }
    return bytes;
}

std::string Windows1252ToUtf8(std::string_view windows1252) {
    std::string utf8;
    utf8.reserve(windows1252.size());
    for (char byte : windows1252) {
        appendUtf8(utf8, characterOf(static_cast<unsigned char>(byte)));
    }
    return utf8;
}

std::string Utf8ToWindows1252(std::string_view utf8) {
    std::string bytes;
    bytes.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        const auto [code, length] = utf8Sequence(utf8, at);
        // Such a byte is taken as Windows-1252 already and copied unchanged. Scanning then resumes
        // at the next byte.
        if (length == 0) {
            bytes += utf8[at];
            ++at;
            continue;
        }
        bytes += byteOf(code);
        at += length;
    }
    return bytes;
}

std::filesystem::path Utf8Path(std::string_view utf8) {
    // Building the path from a u8string makes it read the bytes as UTF-8 on every platform.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string PathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

QString DisplayPath(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string PathFromDisplay(const QString& path) {
    return path.toStdString();
}

std::filesystem::path AnsiPath(std::string_view bytes) {
    // When AnsiCodePagePath gives no path, the bytes are read as Windows-1252 and held as UTF-8.
    if (std::optional<std::filesystem::path> native = AnsiCodePagePath(bytes)) {
        return *native;
    }
    return Utf8Path(Windows1252ToUtf8(bytes));
}

}  // namespace tavoro
