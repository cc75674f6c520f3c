#pragma once

// The bytes of every message the client sends: the length packers, the remote procedure call
// (BuildPar), the connect and close commands, and the conversion between message text and the
// site's single-byte code page. Lengths count characters (UTF-16 units) of the text before
// conversion, and the conversion turns each of them into exactly one byte.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace zevra {

class TParams;

// The digit count of every LPack length in this system's messages.
inline constexpr int DefaultCountWidth = 3;

// Length in decimal, zero-padded to exactly `width` digits, then `s`. A length with more
// digits than `width` raises EZevraError.
QString LPack(const QString& s, int width);
// chr(length), then `s`; more than 255 characters raise EZevraError.
QString SPack(const QString& s);
// Length zero-padded to `width` digits, then `n`; a longer length keeps its last `width` digits.
QString StrPack(const QString& n, int width);
// "|", chr(length), then `n` ("0" when `n` is empty). No limit is checked.
QString VarPack(const QString& n);

// The remote procedure call message for `api` at version `rpcVersion`. A null `parameters`
// counts as an empty list. Slots are read through GetParameter (so empty slots become
// `undefined` records) and an empty list-entry value is stored back as chr(1), as sent.
// Raises EZevraError for a value the packers cannot carry, and for a message that would hold a
// zero character (a zero ends a message on the wire, so it could only go out cut short).
QString BuildPar(const QString& api, const QString& rpcVersion, TParams* parameters,
                 int countWidth = DefaultCountWidth);

// Decimal `f`, `n`, "^", StrPack(p, 5); all of it StrPack'ed again with width 5.
QString BuildApi(const QString& n, const QString& p, int f);
// The four texts, each followed by ";", StrPack'ed with width 3.
QString BuildHdr(const QString& wkid, const QString& winh, const QString& prch, const QString& wish);
// In place: keeps the last `n` characters of `z` when it is longer. `z` is a zero-terminated
// text: a zero character ends it first.
void cRight(QString& z, int n);
// In place: cuts `z` to at most `n` characters (after ending it at a zero character).
void cLeft(QString& z, int n);

// "[ZPQ]10304" chr(10) "TCPConnect" "5", the three values, chr(4).
QString BuildConnectCommand(const QString& clientAddress, const QString& clientName,
                            int countWidth = DefaultCountWidth);
// "[ZPQ]10304" chr(5) "#BYE#" chr(4).
QString BuildCloseCommand(int countWidth = DefaultCountWidth);

// The site's single-byte code page: ZEVRA_CODE_PAGE when set, else "windows-1252".
QString SiteCodePage();

// Message text to wire bytes in the site's code page (or the one named): one byte per
// character; a character the page lacks becomes "?". Control characters U+0080..U+009F that
// the page lacks go out as the byte of the same value, so length characters of 128 to 159
// survive. An unknown or multi-byte code page raises EZevraError.
QByteArray ToWireBytes(QStringView text);
QByteArray ToWireBytes(QStringView text, const QString& codePage);
// Wire bytes to text: one character per byte.
QString FromWireBytes(QByteArrayView bytes);
QString FromWireBytes(QByteArrayView bytes, const QString& codePage);

} // namespace zevra
