// The fixed-pitch font of texts laid out in columns, on a machine whose "monospace" is not.

#include "common/ui/FixedPitchFont.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace zevra;

namespace {

// A fontconfig set-up with the system's fonts in which "monospace" names a proportional face
// first, as a machine does where the monospaced face it resolves to lacks a spacing entry.
std::unique_ptr<QTemporaryDir> MonospaceResolvesToProportional() {
    auto dir = std::make_unique<QTemporaryDir>();
    QFile conf(dir->filePath(QStringLiteral("fonts.conf")));
    if (!conf.open(QIODevice::WriteOnly))
        return dir;
    conf.write(R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <match target="pattern">
    <test name="family"><string>monospace</string></test>
    <edit name="family" mode="prepend" binding="strong"><string>DejaVu Sans</string></edit>
  </match>
</fontconfig>
)");
    conf.close();
    qputenv("FONTCONFIG_FILE", conf.fileName().toLocal8Bit());
    return dir;
}

} // namespace

class TestFixedPitchFont : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void proportionalFontIsNotTaken() {
        QFont proportional(QStringLiteral("DejaVu Sans"));
        if (QFontInfo(proportional).family() != QStringLiteral("DejaVu Sans"))
            QSKIP("DejaVu Sans is not installed");
        QVERIFY(!HasEqualAdvances(proportional));
        // The machine's "monospace" is that face here: the system's fixed font does not do.
        QVERIFY(!HasEqualAdvances(QFontDatabase::systemFont(QFontDatabase::FixedFont)));
    }

    void chosenFontAdvancesAlike() {
        const QFont font = FixedPitchFont();
        QVERIFY2(HasEqualAdvances(font), qPrintable(QFontInfo(font).family()));
        const QFontMetricsF metrics(font);
        QCOMPARE(metrics.horizontalAdvance(QStringLiteral("iiii")),
                 metrics.horizontalAdvance(QStringLiteral("WW..")));
        // The size is the system's fixed font's.
        QCOMPARE(font.pointSizeF(), QFontDatabase::systemFont(QFontDatabase::FixedFont).pointSizeF());
    }
};

int main(int argc, char** argv) {
    const std::unique_ptr<QTemporaryDir> fonts = MonospaceResolvesToProportional();
    QApplication app(argc, argv);
    TestFixedPitchFont test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fixedpitchfont.moc"
