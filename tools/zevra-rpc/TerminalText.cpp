/*
 * Foreign text is rebuilt one UTF-16 unit at a time; writing is a separate step that filters
 * nothing, so a caller holding server text passes it through PrintableText first.
 */
#include "TerminalText.h"

namespace zevra::rpc {

QString PrintableText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u'\r') {
            out.append(u'\n');
            if (i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
        } else if (c == u'\n' || c == u'\t') {
            out.append(QChar(c));
        } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) {
            // Two digits padded with zero: BEL (0x07) gives \x07, ESC (0x1B) gives \x1B. Only the
            // digits are upper-cased, so the x stays small.
            out.append(QStringLiteral("\\x") +
                       QStringLiteral("%1").arg(static_cast<uint>(c), 2, 16, QLatin1Char('0')).toUpper());
        } else {
            out.append(QChar(c));
        }
    }
    return out;
}

void WriteText(std::FILE* to, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), to);
    std::fflush(to);
}

} // namespace zevra::rpc
