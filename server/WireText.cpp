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
    return ToWireBytes(text);
}

} // namespace zevra::server
