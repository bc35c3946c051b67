#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace tavoro::standin {

// The stand-ins play Windows peers: every text they put on the wire or in the simulator's
// offsets is Windows-1252 bytes. What a person types on their console, and the files
// they are given, are UTF-8 as the Linux terminal writes them; their logs and dumps show
// the wire's bytes as the Windows-1252 characters they are. Both stand-ins use these two
// functions, and neither uses the client's own converter, so that a fault in the
// client's table shows against them.

// Each byte as its Windows-1252 character; the five bytes the code page leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) as the C1 controls of the same number, so that a log
// or a dump still tells every byte apart.
QString ShowEightBit(QByteArrayView bytes);

// A console's or a file's UTF-8 text as the Windows-1252 bytes a Windows peer sends. A
// character the code page has no room for becomes '?'; a byte that begins no valid UTF-8
// sequence is taken as the 8-bit byte it already is, so that any byte can be typed.
QByteArray EightBitFromConsole(QByteArrayView utf8);

}  // namespace tavoro::standin
