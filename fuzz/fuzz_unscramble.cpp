// UnscrambleText on any text gives the text between the markers or refuses with EZevraError;
// ScrambleText of any text unscrambles back to it.

#include "FuzzSupport.h"

#include "common/cipher/Scramble.h"
#include "platform/Exceptions.h"

using zevra::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zevra::fuzz::FuzzInput in(data, size);
    QString text;
    if (in.Byte() % 2 == 0) {
        text = in.RestText();
    } else { // characters beyond Latin-1 too, two bytes each
        const QByteArray raw = in.Rest();
        for (qsizetype i = 0; i + 1 < raw.size(); i += 2)
            text.append(QChar(char16_t(uchar(raw[i]) | uchar(raw[i + 1]) << 8)));
    }

    try {
        const QString plain = zevra::UnscrambleText(text);
        Check(plain.size() == text.size() - 2, "the markers are dropped");
    } catch (const zevra::EZevraError&) {
        Check(text.size() < 2 || text.front() < u' ' || text.front() > u'3' || text.back() < u' ' ||
                  text.back() > u'3',
              "only a short text or a marker outside the table is refused");
    }

    const QString scrambled = zevra::ScrambleText(text);
    Check(scrambled.size() == text.size() + 2, "scrambling adds the two markers");
    Check(zevra::UnscrambleText(scrambled) == text, "scrambled text unscrambles back");
    return 0;
}
