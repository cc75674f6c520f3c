// Each dialog's title bar shows its own caption only. The dialogs are shown on a real X server
// (an Xvfb of the test's own, on the xcb platform) with the program's names set as the program
// sets them, and the titles are read back from the X server as a window manager reads them.

#include "app/FrmSelectProvider.h"
#include "common/ui/WindowHelpers.h"
#include "controls/QXfrmDtTm.h"
#include "net/QXNet.h"

#include <QApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

using namespace zevra;
using namespace Qt::StringLiterals;

namespace {

// The Xvfb the test runs on; started before the application exists.
QProcess* Server = nullptr;

// Starts Xvfb on a free display and points the platform at it; false (with the reason) when the
// X server cannot be had.
bool StartXServer(QString& why) {
    const QString program = QStandardPaths::findExecutable(u"Xvfb"_s);
    if (program.isEmpty()) {
        why = u"Xvfb is not installed"_s;
        return false;
    }
    Server = new QProcess;
    Server->setProgram(program);
    // The display number is written to standard output once the server listens.
    // -terminate: the server ends with its last client, also when this test dies.
    Server->setArguments({u"-displayfd"_s, u"1"_s, u"-terminate"_s, u"-nolisten"_s, u"tcp"_s, u"-screen"_s,
                          u"0"_s, u"1280x1024x24"_s});
    Server->setProcessChannelMode(QProcess::SeparateChannels);
    Server->start();
    if (!Server->waitForStarted(10000)) {
        why = u"Xvfb did not start: "_s + Server->errorString();
        return false;
    }
    QByteArray display;
    while (!display.contains('\n') && Server->waitForReadyRead(20000))
        display += Server->readAllStandardOutput();
    display = display.trimmed();
    if (display.isEmpty()) {
        why = u"Xvfb gave no display: "_s + QString::fromLocal8Bit(Server->readAllStandardError());
        return false;
    }
    qputenv("DISPLAY", ":" + display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}

void StopXServer() {
    if (Server) {
        Server->terminate();
        if (!Server->waitForFinished(5000))
            Server->kill();
        Server->waitForFinished(5000);
        delete Server;
        Server = nullptr;
    }
}

// The title the X server holds for a window: _NET_WM_NAME (UTF-8), as window managers show it.
QString XTitle(xcb_connection_t* connection, xcb_window_t window) {
    auto atom = [&](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return value;
    };
    const xcb_atom_t netName = atom("_NET_WM_NAME");
    const xcb_atom_t utf8 = atom("UTF8_STRING");
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, netName, utf8, 0, 1024), nullptr);
    QString title;
    if (reply) {
        title = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                                  xcb_get_property_value_length(reply));
        free(reply);
    }
    return title;
}

} // namespace

class TestWindowTitles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void dialogTitleIsItsOwnCaption_data();
    void dialogTitleIsItsOwnCaption();

private:
    xcb_connection_t* FConnection = nullptr;
};

void TestWindowTitles::initTestCase() {
    QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
    // As the program names itself at start.
    SetProgramName(u"reassign-orders"_s);
    FConnection = xcb_connect(qgetenv("DISPLAY").constData(), nullptr);
    QVERIFY(FConnection && !xcb_connection_has_error(FConnection));
}

void TestWindowTitles::cleanupTestCase() {
    if (FConnection)
        xcb_disconnect(FConnection);
    FinalizeQXNet();
}

void TestWindowTitles::dialogTitleIsItsOwnCaption_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("title");
    QTest::newRow("current provider") << u"current"_s << u"Select Current Provider and Order Dates"_s;
    QTest::newRow("new provider") << u"new"_s << u"Add New Provider"_s;
    QTest::newRow("date picker") << u"picker"_s << u"Select Date/Time"_s;
}

void TestWindowTitles::dialogTitleIsItsOwnCaption() {
    QFETCH(QString, window);
    QFETCH(QString, title);
    std::unique_ptr<QDialog> dialog;
    if (window == u"picker") {
        dialog = std::make_unique<TQXfrmDtTm>();
    } else {
        // Its caption as SelectProvider gives it for the mode.
        dialog = std::make_unique<TFrmSelectProvider>();
        dialog->setWindowTitle(
            SelectProviderRules::Caption(window == u"current" ? SelectProviderCurrent : SelectProviderNew));
    }
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QCOMPARE(dialog->windowTitle(), title);
    QTRY_COMPARE(XTitle(FConnection, xcb_window_t(dialog->winId())), title);
}

int main(int argc, char* argv[]) {
    QString why;
    if (!StartXServer(why)) {
        // Without an X server there is nothing to read titles from.
        qWarning("%s", qPrintable(why));
        StopXServer();
        return EXIT_FAILURE;
    }
    int result = EXIT_FAILURE;
    {
        QApplication app(argc, argv);
        TestWindowTitles test;
        result = QTest::qExec(&test, argc, argv);
    }
    StopXServer();
    return result;
}

#include "tst_windowtitles.moc"
