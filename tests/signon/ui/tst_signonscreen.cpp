// The large-font rule of the sign-on windows on a screen of a given width (an offscreen
// screen configured before the application starts): the windows open maximised with the
// notice font the width calls for.

#include "broker/TCallport.h"
#include "common/Registry.h"
#include "fixtures/RegistryFolder.h"
#include "signon/SignonExchange.h"
#include "signon/ui/SignonFormBase.h"
#include "signon/ui/TfrmSignon.h"
#include "signon/ui/TfrmSignonMsg.h"

#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

#include <memory>

#ifndef SIGNON_SCREEN_WIDTH
#error "SIGNON_SCREEN_WIDTH must be defined"
#endif
#ifndef SIGNON_LARGE_SCHEME
#define SIGNON_LARGE_SCHEME 0
#endif
#ifndef SIGNON_FONT_SIZE
#error "SIGNON_FONT_SIZE must be defined"
#endif

using namespace zevra;
using namespace Qt::StringLiterals;

class TestSignonScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        FRegistry = std::make_unique<testing::RegistryFolder>();
        QVERIFY(FRegistry->IsValid());
        // With the large scheme the width alone would not call for large fonts.
        if (SIGNON_LARGE_SCHEME)
            WriteRegistryText(RegistryRoot::CurrentUser, u"Control Panel\\Appearance"_s, u"Current"_s,
                              u"Windows Standard (large)"_s);
    }

    void screenIsConfigured() {
        QCOMPARE(QGuiApplication::primaryScreen()->geometry().width(), SIGNON_SCREEN_WIDTH);
    }

    void signonWindow() {
        TCallport broker;
        SignonExchange exchange(broker);
        TfrmSignon w(exchange);
        QVERIFY(w.windowState().testFlag(Qt::WindowMaximized));
        QCOMPARE(w.introText->font().pointSize(), SIGNON_FONT_SIZE);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTRY_VERIFY(w.isMaximized());
        QCOMPARE(w.introText->font().pointSize(), SIGNON_FONT_SIZE);
        w.done(QDialog::Rejected);
    }

    void noticeWindow() {
        TfrmSignonMsg w;
        QVERIFY(w.windowState().testFlag(Qt::WindowMaximized));
        QCOMPARE(w.mmoMsg->font().pointSize(), SIGNON_FONT_SIZE);
    }

private:
    std::unique_ptr<testing::RegistryFolder> FRegistry;
};

int main(int argc, char** argv) {
    // One screen of the width under test, for the offscreen platform.
    QTemporaryDir folder;
    const QString config = folder.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return 2;
    file.write(QStringLiteral(R"({"screens": [{"name": "test", "x": 0, "y": 0, "width": %1, "height": %2,)"
                              R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                   .arg(SIGNON_SCREEN_WIDTH)
                   .arg(SIGNON_SCREEN_WIDTH * 9 / 16)
                   .toUtf8());
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
    QApplication app(argc, argv);
    TestSignonScreen test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_signonscreen.moc"
