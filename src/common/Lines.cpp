#include "common/Lines.h"

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define ZEVRA_LINES_SSE2 1
#include <emmintrin.h>
#endif

namespace zevra {

void CopyLines(const QStringList& source, QStringList& destination) {
    // Implicit sharing makes this a reference copy; a self-copy is harmless.
    destination = source;
}

void AppendLines(const QStringList& source, QStringList& destination) {
    if (&source == &destination) {
        const QStringList lines = source; // the source must not grow while it is read
        destination += lines;
        return;
    }
    destination += source;
}

namespace {

// Where the next CR or LF at or after `from` stands; `size` when there is none. Lines run to
// dozens of characters, so eight are compared at a time.
qsizetype NextBreak(const char16_t* text, qsizetype from, qsizetype size) {
    qsizetype i = from;
#if defined(ZEVRA_LINES_SSE2)
    const __m128i cr = _mm_set1_epi16(u'\r');
    const __m128i lf = _mm_set1_epi16(u'\n');
    for (; i + 8 <= size; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, cr), _mm_cmpeq_epi16(v, lf)));
        if (mask != 0)
            return i + __builtin_ctz(static_cast<unsigned>(mask)) / 2;
    }
#endif
    for (; i < size; ++i)
        if (text[i] == u'\r' || text[i] == u'\n')
            return i;
    return size;
}

} // namespace

QStringList SplitPlainTextLines(QStringView plainText) {
    QStringList lines;
    const char16_t* const text = plainText.utf16();
    const qsizetype size = plainText.size();
    qsizetype start = 0;
    while (start < size) {
        const qsizetype end = NextBreak(text, start, size);
        lines.emplaceBack(reinterpret_cast<const QChar*>(text + start), end - start);
        if (end == size)
            break;
        start = end + (text[end] == u'\r' && end + 1 < size && text[end + 1] == u'\n' ? 2 : 1);
    }
    return lines;
}

void CopyLines(const QString& plainText, QStringList& destination) {
    destination = SplitPlainTextLines(plainText);
}

void AppendLines(const QString& plainText, QStringList& destination) {
    destination += SplitPlainTextLines(plainText);
}

} // namespace zevra
