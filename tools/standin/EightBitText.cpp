/*
 * Converts between Windows-1252 bytes and Unicode text in both directions. ShowEightBit turns each
 * byte into one character, taking the 0x80 to 0x9F row from the shared table and every other byte
 * as the code of the same number. EightBitFromConsole walks UTF-8 input, using sequenceLength to
 * find each valid sequence and eightBitOf to turn its character back into one byte, and copies
 * every other byte unchanged.
 */
#include "standin/EightBitText.h"

#include <QStringDecoder>
#include <array>

namespace tavoro::standin {
namespace {

// Windows-1252 from 0x80 to 0x9F, from the code page's published table; the bytes left
// undefined stand for themselves.
constexpr std::array<char16_t, 32> kRow8And9 = {
    u'\u20AC', u'\u0081', u'\u201A', u'\u0192', u'\u201E', u'\u2026', u'\u2020', u'\u2021',
    u'\u02C6', u'\u2030', u'\u0160', u'\u2039', u'\u0152', u'\u008D', u'\u017D', u'\u008F',
    u'\u0090', u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022', u'\u2013', u'\u2014',
    u'\u02DC', u'\u2122', u'\u0161', u'\u203A', u'\u0153', u'\u009D', u'\u017E', u'\u0178',
};

char eightBitOf(char32_t code) {
    // These codes are the same number in both encodings. Only the 0x80 to 0x9F row has to be
    // looked up, where table index i gives byte 0x80 + i.
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) {
        return static_cast<char>(code);
    }
    for (std::size_t i = 0; i < kRow8And9.size(); ++i) {
        if (kRow8And9[i] == code) {
            return static_cast<char>(0x80 + i);
        }
    }
    return '?';
}

// The length of the valid UTF-8 sequence at `at`, 0 when none starts there.
qsizetype sequenceLength(QByteArrayView text, qsizetype at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // Continuation bytes 0x80 to 0xBF, and the leads 0xC0, 0xC1 and anything from 0xF5 up, start
    // no sequence and give 0.
    const qsizetype length = lead < 0x80                    ? 1
                             : lead >= 0xC2 && lead <= 0xDF ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
    // A sequence cut off by the end of the text also gives 0.
    if (length == 0 || at + length > text.size()) {
        return 0;
    }
    // Qt's own decoder judges the rest: overlong forms, surrogates, codes past U+10FFFF.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(text.sliced(at, length));
    return decoder.hasError() ? 0 : length;
}

}  // namespace

QString ShowEightBit(QByteArrayView bytes) {
    QString text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        // For example, byte 0x41 gives 'A', byte 0xE9 gives U+00E9, and bytes 0x80 to 0x9F go
        // through the table.
        text += code >= 0x80 && code < 0xA0 ? QChar(kRow8And9[code - 0x80]) : QChar(code);
    }
    return text;
}

QByteArray EightBitFromConsole(QByteArrayView utf8) {
    QByteArray bytes;
    bytes.reserve(utf8.size());
    for (qsizetype at = 0; at < utf8.size();) {
        const qsizetype length = sequenceLength(utf8, at);
        // An ASCII byte, or a stray byte such as a lone 0xE9, is copied through as the 8-bit value
        // it already is.
        if (length <= 1) {
            bytes += utf8[at];
            ++at;
            continue;
        }
        const QString character = QString::fromUtf8(utf8.sliced(at, length));
        // A character past U+FFFF decodes to two UTF-16 units, so 0x10000 is passed instead, which
        // falls through eightBitOf to '?'.
        const char32_t code = character.size() == 1 ? character[0].unicode() : 0x10000;
        bytes += eightBitOf(code);
        at += length;
    }
    return bytes;
}

}  // namespace tavoro::standin
