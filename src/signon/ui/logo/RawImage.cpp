// Build step: a picture turned into its raw pixels (width and height as two 32-bit little-endian
// numbers, then RGBA, 8 bits each, premultiplied, row by row), so that the program shows it
// without decoding anything at start-up.
//
// zevra_raw_image <picture> <raw file>

#include <QFile>
#include <QImage>

#include <cstdio>

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fputs("usage: zevra_raw_image <picture> <raw file>\n", stderr);
        return 2;
    }
    const QImage picture =
        QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (picture.isNull()) {
        std::fprintf(stderr, "zevra_raw_image: cannot read %s\n", argv[1]);
        return 1;
    }
    QByteArray raw;
    for (const quint32 n : {static_cast<quint32>(picture.width()), static_cast<quint32>(picture.height())})
        for (int shift = 0; shift < 32; shift += 8)
            raw.append(static_cast<char>((n >> shift) & 0xFF));
    for (int y = 0; y < picture.height(); ++y)
        raw.append(reinterpret_cast<const char*>(picture.constScanLine(y)), picture.width() * 4);
    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly) || out.write(raw) != raw.size()) {
        std::fprintf(stderr, "zevra_raw_image: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
