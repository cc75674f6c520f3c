#include "common/Lines.h"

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

QStringList SplitPlainTextLines(QStringView plainText) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = plainText.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = plainText.at(i);
        if (c != u'\r' && c != u'\n') {
            continue;
        }
        lines.append(plainText.sliced(start, i - start).toString());
        if (c == u'\r' && i + 1 < size && plainText.at(i + 1) == u'\n') {
            ++i;
        }
        start = i + 1;
    }
    if (start < size) {
        lines.append(plainText.sliced(start).toString());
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
