#pragma once

// Reply bytes to text for the transport: the code page is looked up once for a whole reply and
// the bytes are decoded straight into the caller's buffer, so a long reply is converted in
// place instead of through a new text for every chunk (see FromWireBytes in MessageEncoding.h,
// whose rules it follows: one character per byte).

#include <QString>

#include <memory>

namespace zevra {

struct SingleByteCodec;

class WireDecoder {
public:
    // The site's code page (SiteCodePage()).
    WireDecoder();
    // An unknown or multi-byte code page raises EZevraError.
    explicit WireDecoder(const QString& codePage);

    // `n` bytes into the `n` characters at `into`.
    void Decode(const char* bytes, qsizetype n, char16_t* into) const;
    // The character of one byte.
    char16_t CharOf(char byte) const;
    // True when CR and LF come from the bytes 0x0D and 0x0A and from no other byte: the bytes
    // can then be cut into lines before they are decoded.
    bool AsciiLineBreaks() const;

private:
    std::shared_ptr<const SingleByteCodec> FCodec;
};

} // namespace zevra
