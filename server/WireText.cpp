#include "WireText.h"

#include "broker/transport/MessageEncoding.h"

#include <array>

namespace zevra::server {

namespace {

// The code page does not change while the server runs, so its 256 characters are looked up
// once; decoding is then a table lookup with no lock (many connection threads decode at once).
const std::array<char16_t, 256>& DecodeTable() {
    static const std::array<char16_t, 256> table = [] {
        QByteArray all(256, Qt::Uninitialized);
        for (int i = 0; i < 256; ++i)
            all[i] = static_cast<char>(i);
        const QString text = FromWireBytes(all);
        std::array<char16_t, 256> t{};
        for (int i = 0; i < 256; ++i)
            t[static_cast<size_t>(i)] = text.size() == 256 ? text.at(i).unicode() : static_cast<char16_t>(i);
        return t;
    }();
    return table;
}

// The byte of every UTF-16 code unit, looked up once for the same reason: the codec's own lookup
// reads the environment (under a process-wide lock) on every call.
const QByteArray& EncodeTable() {
    static const QByteArray table = [] {
        QString all(0x10000, Qt::Uninitialized);
        for (int i = 0; i < 0x10000; ++i)
            all[i] = QChar(char16_t(i));
        return ToWireBytes(all);
    }();
    return table;
}

} // namespace

QString DecodeWireText(QByteArrayView bytes) {
    const auto& table = DecodeTable();
    QString out(bytes.size(), Qt::Uninitialized);
    QChar* dst = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        dst[i] = QChar(table[static_cast<unsigned char>(bytes[i])]);
    return out;
}

QByteArray EncodeWireText(QStringView text) {
    const char* table = EncodeTable().constData();
    QByteArray out(text.size(), Qt::Uninitialized);
    char* dst = out.data();
    const char16_t* src = text.utf16();
    for (qsizetype i = 0; i < text.size(); ++i)
        dst[i] = table[src[i]];
    return out;
}

} // namespace zevra::server
