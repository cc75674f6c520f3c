/*
 * Tests the registered main window as the target for status texts and as the source of the
 * application font. SendStatusText delivers a StatusTextEvent directly to that window, where
 * StatusWindow logs it. The registration is global, so it is cleared after each test, and the
 * tests that need no main window rely on that.
 */
#include "common/ui/WindowHelpers.h"

#include <QFontDatabase>
#include <QMainWindow>
#include <QTest>

#include <memory>

using namespace zevra;

namespace {
class StatusWindow : public QMainWindow {
public:
    QStringList Received;

protected:
    // The type is checked before the static_cast, which would be wrong for other events. Each
    // event is still passed on, so the window keeps its normal behaviour.
    bool event(QEvent* event) override {
        if (event->type() == StatusTextEvent::StatusTextType)
            Received.append(static_cast<StatusTextEvent*>(event)->Text());
        return QMainWindow::event(event);
    }
};
} // namespace

class TestWindowHelpers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { SetMainWindow(nullptr); }

    void statusTextEventIsTheDesignsMessage() {
        // The offset is 0x12E, or 302, and QEvent::User is 1000, so the type must be 1302.
        QCOMPARE(int(StatusTextEvent::StatusTextType), QEvent::User + 0x052E - 0x0400);
    }

    void statusTextReachesTheMainWindow_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QStringLiteral("No RPCs called");
        // An empty text must still arrive as one event: the list then holds one empty string,
        // which differs from an empty list.
        QTest::newRow("empty") << QString();
        QTest::newRow("pieces and accents") << QStringLiteral("QXQ3 EN^12^Ünïcode \"quoted\"");
        QTest::newRow("long") << QString(5000, u'x');
    }
    void statusTextReachesTheMainWindow() {
        QFETCH(QString, text);
        StatusWindow window;
        SetMainWindow(&window);
        SendStatusText(text);
        // Delivered synchronously: no event loop ran in between.
        QCOMPARE(window.Received, QStringList{text});
    }

    void nothingHappensWithoutAMainWindow() {
        StatusWindow notRegistered;
        QCOMPARE(MainWindow(), nullptr);
        SendStatusText(QStringLiteral("lost"));
        // Gives an event that was wrongly posted instead of dropped the chance to arrive before
        // the check.
        QCoreApplication::processEvents();
        QVERIFY(notRegistered.Received.isEmpty());

        auto gone = std::make_unique<StatusWindow>();
        SetMainWindow(gone.get());
        // The window is destroyed while still registered. MainWindow() must turn null by itself,
        // so that the next text is not sent to a deleted object.
        gone.reset();
        QCOMPARE(MainWindow(), nullptr);
        SendStatusText(QStringLiteral("after the window went away"));
        QVERIFY(notRegistered.Received.isEmpty());
    }

    void applicationFontIsTheMainWindowsFont() {
        QMainWindow window;
        QFont font(QStringLiteral("DejaVu Serif"));
        // Differs from the default size of 8, so a fallback to the default font would be noticed
        // even where the family is not installed.
        font.setPointSize(14);
        window.setFont(font);
        SetMainWindow(&window);
        QCOMPARE(ApplicationFont(), window.font());
        QCOMPARE(ApplicationFont().pointSize(), 14);
    }

    void withoutAMainWindowTheDefaultFont() {
        const QFont font = ApplicationFont();
        QCOMPARE(font, DefaultFont());
        QCOMPARE(font.pointSize(), 8);
        const QString designFace = QStringLiteral("MS Sans Serif");
        // The expected family depends on the machine: where the design's face is missing, the
        // application font's family is used, still at 8 points.
        QCOMPARE(font.family(),
                 QFontDatabase::hasFamily(designFace) ? designFace : QGuiApplication::font().family());
    }
};

QTEST_MAIN(TestWindowHelpers)
#include "tst_windowhelpers.moc"
