#include "ServerLog.h"

#include <QDateTime>

#include <cstdio>
#include <mutex>

namespace zevra::server {

QString LogSafe(const QString& text, int maxLength) {
    QString out = text.left(maxLength);
    for (QChar& c : out)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || (c.unicode() >= 0x80 && c.unicode() < 0xA0))
            c = u'?';
    return out;
}

void LogLine(const QString& text) {
    static std::mutex lock;
    const QByteArray line =
        (QStringLiteral("zevra-server: ") +
         QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz ")) +
         LogSafe(text, 2000) + u'\n')
            .toUtf8();
    std::lock_guard guard(lock);
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace zevra::server
