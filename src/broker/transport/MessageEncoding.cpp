#include "broker/transport/MessageEncoding.h"
#include "broker/transport/WireDecoder.h"

#include "broker/params/Params.h"
#include "platform/Exceptions.h"

#include <QHash>
#include <QStringDecoder>

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define ZEVRA_DECODE_SSE2 1
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <vector>

namespace zevra {

namespace {

constexpr char16_t EndOfMessage = 4;
constexpr char16_t EmptyValueMark = 1;

int DigitCount(qsizetype n) {
    int digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return digits;
}

[[noreturn]] void RaiseLPack(int digits, int width) {
    throw EZevraError(
        QStringLiteral("In generation of message to server, call to LPack where Length of string "
                       "of %1 chars exceeds number of chars for output length (%2)")
            .arg(digits)
            .arg(width));
}

void CheckSPack(const QString& s) {
    if (s.size() > 255)
        throw EZevraError(QStringLiteral("In generation of message to server, call to SPack with Length of "
                                         "string of %1 chars which exceeds max of 255 chars")
                              .arg(s.size()));
}

// Assembles a message in one buffer sized up front: characters are written in place, and the
// buffer only grows (geometrically) if the estimate was short.
class MessageWriter {
public:
    explicit MessageWriter(qsizetype capacity) : FText(qMax<qsizetype>(capacity, 16), Qt::Uninitialized) {
        Attach();
    }

    void Char(char16_t c) {
        Ensure(1);
        FData[FPos++] = c;
    }
    void Text(QStringView s) {
        const qsizetype n = s.size();
        Ensure(n);
        std::copy_n(s.utf16(), n, FData + FPos);
        FPos += n;
    }
    // n in decimal, zero-padded to `width` digits; a longer number keeps its last `width` digits.
    void Digits(qsizetype n, int width) {
        if (width <= 0)
            return;
        Ensure(width);
        WriteDigits(FData + FPos, static_cast<std::size_t>(n), width);
        FPos += width;
    }
    void LPack(const QString& s, int width) {
        const qsizetype n = s.size();
        // One comparison covers the common case; DigitCount only runs near the limit.
        if (width < 1 || (width < 19 && n >= Power10(width)))
            RaiseLPack(DigitCount(n), width);
        Ensure(width + n);
        WriteDigits(FData + FPos, static_cast<std::size_t>(n), width);
        std::copy_n(reinterpret_cast<const char16_t*>(s.constData()), n, FData + FPos + width);
        FPos += width + n;
    }
    void SPackUnchecked(const QString& s) {
        Char(static_cast<char16_t>(s.size()));
        Text(s);
    }
    void Header(bool call, int countWidth, bool command) {
        Text(u"[ZPQ]1");
        Char(call ? u'1' : u'0');
        Text(QString::number(countWidth));
        Char(u'0');
        Char(command ? u'4' : u'2');
    }

    QString Take() {
        FText.truncate(FPos);
        return std::move(FText);
    }

private:
    static void WriteDigits(char16_t* at, std::size_t n, int width) {
        if (width == 3 && n < 1000) { // every length of this system's messages
            at[0] = static_cast<char16_t>(u'0' + n / 100);
            at[1] = static_cast<char16_t>(u'0' + n / 10 % 10);
            at[2] = static_cast<char16_t>(u'0' + n % 10);
            return;
        }
        for (int i = width - 1; i >= 0; --i) {
            at[i] = static_cast<char16_t>(u'0' + n % 10);
            n /= 10;
        }
    }
    static qsizetype Power10(int width) {
        qsizetype p = 1;
        for (int i = 0; i < width; ++i)
            p *= 10;
        return p;
    }
    void Ensure(qsizetype n) {
        if (FPos + n > FText.size()) {
            FText.resize(qMax(FText.size() * 2, FPos + n));
            Attach();
        }
    }
    void Attach() { FData = reinterpret_cast<char16_t*>(FText.data()); }

    QString FText;
    char16_t* FData = nullptr;
    qsizetype FPos = 0;
};

// Hints the processor to fetch what the encoder reads a few entries later; a long table's
// texts are scattered over the heap, and waiting for each in turn would dominate.
inline void Prefetch(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
}

constexpr qsizetype PrefetchDistance = 16;

} // namespace

// ---------------------------------------------------------------------------------------------
// Single-byte code pages: each UTF-16 unit is one byte and each byte one unit, so the lengths in
// a message stay true on the wire.

// How much of a page decodes to the character of the byte's own value, which lets the decoder
// widen whole runs of bytes instead of looking each one up.
enum class DecodeShortcut : quint8 {
    None,       // every byte is looked up
    Ascii,      // bytes below 0x80 are their own character
    Latin1Like, // every byte but 0x80..0x9F is its own character (Windows-1252, Latin-1)
};

struct SingleByteCodec {
    std::array<char16_t, 256> Decode{};
    std::vector<uchar> Encode; // 65,536 entries
    DecodeShortcut Shortcut = DecodeShortcut::None;
    // CR and LF come from the bytes 0x0D and 0x0A and from no other byte, so a reply can be cut
    // into lines before it is decoded.
    bool AsciiLineBreaks = false;
};

namespace {

void ChooseShortcuts(SingleByteCodec& codec) {
    auto identity = [&codec](int from, int to) {
        for (int b = from; b < to; ++b)
            if (codec.Decode[static_cast<std::size_t>(b)] != static_cast<char16_t>(b))
                return false;
        return true;
    };
    if (!identity(0, 0x80))
        codec.Shortcut = DecodeShortcut::None;
    else if (identity(0xA0, 0x100))
        codec.Shortcut = DecodeShortcut::Latin1Like;
    else
        codec.Shortcut = DecodeShortcut::Ascii;
    codec.AsciiLineBreaks = true;
    for (int b = 0; b < 256; ++b) {
        const char16_t c = codec.Decode[static_cast<std::size_t>(b)];
        const bool breakChar = c == u'\r' || c == u'\n';
        const bool expected = b == 0x0D ? c == u'\r' : b == 0x0A ? c == u'\n' : !breakChar;
        if (!expected)
            codec.AsciiLineBreaks = false;
    }
}

// Bytes to characters, one for one. Blocks of 16 bytes are widened as they stand and only the
// bytes the shortcut does not cover are looked up afterwards; text is mostly ASCII, so the
// lookups are rare.
void DecodeBytes(const SingleByteCodec& codec, const char* src, qsizetype n, char16_t* dst) {
    const char16_t* const table = codec.Decode.data();
    qsizetype i = 0;
    if (codec.Shortcut != DecodeShortcut::None) {
        const bool latin1Like = codec.Shortcut == DecodeShortcut::Latin1Like;
#if defined(ZEVRA_DECODE_SSE2)
        const __m128i zero = _mm_setzero_si128();
        // Signed bytes 0x80..0x9F are -128..-97: below 0xA0 read as signed (-96).
        const __m128i belowA0 = _mm_set1_epi8(static_cast<char>(0xA0));
        for (; i + 16 <= n; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 8), _mm_unpackhi_epi8(v, zero));
            unsigned mask =
                static_cast<unsigned>(_mm_movemask_epi8(latin1Like ? _mm_cmplt_epi8(v, belowA0) : v));
            while (mask != 0) {
                const int j = __builtin_ctz(mask);
                dst[i + j] = table[static_cast<uchar>(src[i + j])];
                mask &= mask - 1;
            }
        }
#else
        for (; i + 16 <= n; i += 16) {
            bool special = false;
            for (int j = 0; j < 16; ++j) {
                const uchar b = static_cast<uchar>(src[i + j]);
                dst[i + j] = b;
                special |= latin1Like ? (b - 0x80u) < 0x20u : b >= 0x80u;
            }
            if (special)
                for (int j = 0; j < 16; ++j)
                    dst[i + j] = table[static_cast<uchar>(src[i + j])];
        }
#endif
    }
    for (; i < n; ++i)
        dst[i] = table[static_cast<uchar>(src[i])];
}

// Windows-1252 bytes 0x80..0x9F; the five the page leaves undefined read as the C1 control of
// the same value, as the platform's own conversion does.
constexpr std::array<char16_t, 32> Cp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr char16_t Undefined = 0xFFFD;

void BuildEncodeTable(SingleByteCodec& codec) {
    codec.Encode.assign(65536, uchar('?'));
    // Length characters chr(128)..chr(159) must reach the wire as their value, unless a byte
    // of the page stands for them.
    for (char16_t c = 0x80; c < 0xA0; ++c)
        codec.Encode[c] = static_cast<uchar>(c);
    // From the top down, so that the lowest byte of a character met twice is the one kept.
    for (int b = 255; b >= 0; --b) {
        const char16_t c = codec.Decode[static_cast<std::size_t>(b)];
        if (c != Undefined)
            codec.Encode[c] = static_cast<uchar>(b);
    }
}

std::shared_ptr<const SingleByteCodec> MakeCp1252() {
    auto codec = std::make_shared<SingleByteCodec>();
    for (int b = 0; b < 256; ++b)
        codec->Decode[static_cast<std::size_t>(b)] = static_cast<char16_t>(b);
    for (int b = 0x80; b < 0xA0; ++b)
        codec->Decode[static_cast<std::size_t>(b)] = Cp1252High[static_cast<std::size_t>(b - 0x80)];
    BuildEncodeTable(*codec);
    ChooseShortcuts(*codec);
    return codec;
}

[[noreturn]] void RaiseCodePage(const QString& name, const char* why) {
    throw EZevraError(QStringLiteral("The code page \"%1\" %2.").arg(name, QLatin1String(why)));
}

std::shared_ptr<const SingleByteCodec> MakeFromPlatform(const QString& name) {
    const QByteArray latin = name.toLatin1();
    const auto builtin = QStringConverter::encodingForName(latin.constData());
    if (builtin && *builtin != QStringConverter::Latin1)
        RaiseCodePage(name, "is not a single-byte code page");
    auto codec = std::make_shared<SingleByteCodec>();
    int undefined = 0;
    for (int b = 0; b < 256; ++b) {
        QStringDecoder decoder(latin.constData(), QStringConverter::Flag::Stateless);
        if (!decoder.isValid())
            RaiseCodePage(name, "is not available");
        const char byte = static_cast<char>(b);
        const QString one = decoder.decode(QByteArrayView(&byte, 1));
        if (one.size() != 1)
            RaiseCodePage(name, "is not a single-byte code page");
        char16_t c = one.at(0).unicode();
        if (decoder.hasError() || c == Undefined) {
            c = Undefined;
            ++undefined;
        }
        codec->Decode[static_cast<std::size_t>(b)] = c;
    }
    // A page where most high bytes mean nothing on their own is a multi-byte one.
    if (undefined > 64)
        RaiseCodePage(name, "is not a single-byte code page");
    BuildEncodeTable(*codec);
    ChooseShortcuts(*codec);
    return codec;
}

std::shared_ptr<const SingleByteCodec> CodecFor(const QString& name) {
    static std::mutex lock;
    static QHash<QString, std::shared_ptr<const SingleByteCodec>> cache;
    const QString key = name.trimmed().toLower();
    std::lock_guard guard(lock);
    if (auto found = cache.value(key))
        return found;
    std::shared_ptr<const SingleByteCodec> codec;
    if (key == u"windows-1252" || key == u"cp1252")
        codec = MakeCp1252();
    else
        codec = MakeFromPlatform(name.trimmed());
    cache.insert(key, codec);
    return codec;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Packers

QString LPack(const QString& s, int width) {
    MessageWriter out(s.size() + qMax(width, 0));
    out.LPack(s, width);
    return out.Take();
}

QString SPack(const QString& s) {
    CheckSPack(s);
    MessageWriter out(s.size() + 1);
    out.SPackUnchecked(s);
    return out.Take();
}

QString StrPack(const QString& n, int width) {
    MessageWriter out(n.size() + qMax(width, 0));
    out.Digits(n.size(), width);
    out.Text(n);
    return out.Take();
}

QString VarPack(const QString& n) {
    const QString s = n.isEmpty() ? QStringLiteral("0") : n;
    // No limit is checked: this packer builds none of this system's messages.
    return QChar(u'|') + QChar(static_cast<char16_t>(s.size())) + s;
}

// ---------------------------------------------------------------------------------------------
// Messages

QString BuildPar(const QString& api, const QString& rpcVersion, TParams* parameters, int countWidth) {
    const int count = parameters != nullptr ? parameters->Count() : 0;
    const qsizetype w = qMax(countWidth, 0);

    // Size the message first so it is assembled in one buffer without regrowth. A table walk
    // (First, then Order(s, 1)) visits the entries in table order and ends before the first
    // empty subscript; `walks` keeps how many entries that is for each list parameter.
    qsizetype size = 20 + rpcVersion.size() + api.size();
    std::vector<qsizetype> walks(static_cast<std::size_t>(count), 0);
    for (int i = 0; i < count; ++i) {
        const TParamRecord& record = parameters->GetParameter(i);
        switch (record.PType()) {
        case TParamType::literal:
        case TParamType::reference:
        case TParamType::stream:
            size += 2 + w + record.Value().size();
            break;
        case TParamType::list:
        case TParamType::global: {
            const TMult& mult = record.Mult();
            const qsizetype entries = mult.Size();
            qsizetype walk = 0;
            for (; walk < entries; ++walk) {
                if (walk + 2 * PrefetchDistance < entries)
                    Prefetch(&mult.SubscriptAt(walk + 2 * PrefetchDistance)); // the entry itself
                const qsizetype subscript = mult.SubscriptAt(walk).size();
                if (subscript == 0)
                    break;
                size += subscript + qMax<qsizetype>(mult.ValueAt(walk).size(), 1);
            }
            walks[static_cast<std::size_t>(i)] = walk;
            size += 2 + w + walk * (2 * w + 1);
            break;
        }
        case TParamType::empty:
            size += 2;
            break;
        case TParamType::undefined:
            break;
        }
    }

    MessageWriter out(size);
    out.Header(true, countWidth, false);
    // The names are checked after the parameter section, which is built first by design; an
    // over-long name fails below, before the message is returned.
    out.SPackUnchecked(rpcVersion);
    out.SPackUnchecked(api);

    out.Char(u'5');
    bool anyParameter = false;
    const QString emptyValueMark{QChar(EmptyValueMark)};
    for (int i = 0; i < count; ++i) {
        TParamRecord& record = parameters->GetParameter(i);
        const TParamType kind = record.PType();
        switch (kind) {
        case TParamType::undefined:
            continue;
        case TParamType::literal:
        case TParamType::reference:
        case TParamType::stream:
            out.Char(static_cast<char16_t>(u'0' + static_cast<int>(kind)));
            out.LPack(record.Value(), countWidth);
            break;
        case TParamType::list:
        case TParamType::global: {
            out.Char(static_cast<char16_t>(u'0' + static_cast<int>(kind)));
            TMult& mult = record.Mult();
            const qsizetype walk = walks[static_cast<std::size_t>(i)];
            for (qsizetype pos = 0; pos < walk; ++pos) {
                if (pos + 2 * PrefetchDistance < walk)
                    Prefetch(&mult.SubscriptAt(pos + 2 * PrefetchDistance));
                if (pos + PrefetchDistance < walk) {
                    Prefetch(mult.SubscriptAt(pos + PrefetchDistance).constData());
                    Prefetch(mult.ValueAt(pos + PrefetchDistance).constData());
                }
                if (pos > 0)
                    out.Char(u't');
                if (mult.ValueAt(pos).isEmpty())
                    mult.SetValueAt(pos, emptyValueMark);
                out.LPack(mult.SubscriptAt(pos), countWidth);
                out.LPack(mult.ValueAt(pos), countWidth);
            }
            if (walk == 0)
                out.LPack(QString(), countWidth);
            break;
        }
        case TParamType::empty:
            out.Char(u'4');
            break;
        default:
            throw EZevraError(
                QStringLiteral("Parameter %1 has the unknown kind %2").arg(i).arg(static_cast<int>(kind)));
        }
        out.Char(u'f');
        anyParameter = true;
    }
    if (!anyParameter)
        out.Text(u"4f");
    out.Char(EndOfMessage);

    CheckSPack(rpcVersion);
    CheckSPack(api);
    QString message = out.Take();
    const qsizetype zero = message.indexOf(QChar(u'\0'));
    if (zero >= 0)
        throw EZevraError(QStringLiteral("In generation of message to server, the message to %1 holds a zero "
                                         "character at position %2, which would end it early on the wire")
                              .arg(api)
                              .arg(zero));
    return message;
}

QString BuildApi(const QString& n, const QString& p, int f) {
    return StrPack(QString::number(f) + n + u'^' + StrPack(p, 5), 5);
}

QString BuildHdr(const QString& wkid, const QString& winh, const QString& prch, const QString& wish) {
    return StrPack(wkid + u';' + winh + u';' + prch + u';' + wish + u';', 3);
}

namespace {
void EndAtZero(QString& z) {
    const qsizetype zero = z.indexOf(QChar(u'\0'));
    if (zero >= 0)
        z.truncate(zero);
}
} // namespace

void cRight(QString& z, int n) {
    EndAtZero(z);
    if (z.size() > n)
        z = n > 0 ? z.right(n) : QString();
}

void cLeft(QString& z, int n) {
    EndAtZero(z);
    if (z.size() > n)
        z.truncate(qMax(n, 0));
}

QString BuildConnectCommand(const QString& clientAddress, const QString& clientName, int countWidth) {
    MessageWriter out(40 + 3 * qMax(countWidth, 0) + clientAddress.size() + clientName.size());
    out.Header(false, countWidth, true);
    out.SPackUnchecked(QStringLiteral("TCPConnect"));
    out.Text(u"50");
    out.LPack(clientAddress, countWidth);
    out.Text(u"f0");
    out.LPack(QStringLiteral("0"), countWidth);
    out.Text(u"f0");
    out.LPack(clientName, countWidth);
    out.Char(u'f');
    out.Char(EndOfMessage);
    return out.Take();
}

QString BuildCloseCommand(int countWidth) {
    MessageWriter out(20);
    out.Header(false, countWidth, true);
    out.SPackUnchecked(QStringLiteral("#BYE#"));
    out.Char(EndOfMessage);
    return out.Take();
}

// ---------------------------------------------------------------------------------------------
// Code page

QString SiteCodePage() {
    const QString name = qEnvironmentVariable("ZEVRA_CODE_PAGE").trimmed();
    return name.isEmpty() ? QStringLiteral("windows-1252") : name;
}

QByteArray ToWireBytes(QStringView text) {
    return ToWireBytes(text, SiteCodePage());
}

QByteArray ToWireBytes(QStringView text, const QString& codePage) {
    const auto codec = CodecFor(codePage);
    const uchar* table = codec->Encode.data();
    QByteArray out(text.size(), Qt::Uninitialized);
    char* dst = out.data();
    const char16_t* src = text.utf16();
    for (qsizetype i = 0; i < text.size(); ++i)
        dst[i] = static_cast<char>(table[src[i]]);
    return out;
}

QString FromWireBytes(QByteArrayView bytes) {
    return FromWireBytes(bytes, SiteCodePage());
}

QString FromWireBytes(QByteArrayView bytes, const QString& codePage) {
    const auto codec = CodecFor(codePage);
    QString out(bytes.size(), Qt::Uninitialized);
    DecodeBytes(*codec, bytes.data(), bytes.size(), reinterpret_cast<char16_t*>(out.data()));
    return out;
}

// ---------------------------------------------------------------------------------------------
// Reply decoding

WireDecoder::WireDecoder() : WireDecoder(SiteCodePage()) {}

WireDecoder::WireDecoder(const QString& codePage) : FCodec(CodecFor(codePage)) {}

void WireDecoder::Decode(const char* bytes, qsizetype n, char16_t* into) const {
    DecodeBytes(*FCodec, bytes, n, into);
}

char16_t WireDecoder::CharOf(char byte) const {
    return FCodec->Decode[static_cast<uchar>(byte)];
}

bool WireDecoder::AsciiLineBreaks() const {
    return FCodec->AsciiLineBreaks;
}

} // namespace zevra
