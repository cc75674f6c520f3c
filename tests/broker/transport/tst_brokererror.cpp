// The broker error class, its code table and message layout, and the plain error boxes.

#include "broker/transport/BrokerError.h"
#include "broker/transport/ErrorDisplay.h"
#include "platform/UserInterface.h"

#include <QTest>

#include <stdexcept>

using namespace zevra;

namespace {
// Stands in for the program's message box, so a test can see what would have been shown without
// opening a window. It holds the arguments of the latest call and the number of calls.
class RecordingUserInterface final : public UserInterface {
public:
    // Each call overwrites the texts and flags of the one before, so a second box shows up only in
    // Count. Returning IDOK answers as if the user had pressed OK.
    int MessageBox(const QString& text, const QString& caption, unsigned flags) override {
        Text = text;
        Caption = caption;
        Flags = flags;
        ++Count;
        return mb::IDOK;
    }
    void SetBusy(bool) override {}
    // Caption starts as "unset" because the boxes are expected to pass an empty caption. With an
    // empty start value that check would pass even if MessageBox had not been called.
    QString Text, Caption = QStringLiteral("unset");
    unsigned Flags = 0;
    int Count = 0;
};
} // namespace

// Qt Test calls a slot once for each row that the slot with the same name plus _data adds, so the
// column names in each pair must match what QFETCH asks for.
class TestBrokerError : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The expected texts are written out in full and not taken from the table under test, so a
    // changed letter in a message fails its row.
    void rows_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("10004") << 10004 << QStringLiteral("WSAEINTR - Interrupted function call.");
        QTest::newRow("10009") << 10009 << QStringLiteral("WSAEBADF - File handle is not valid.");
        // The text is compared letter by letter, so the leading WXAE is part of what the table
        // must return.
        QTest::newRow("10013 as spelt") << 10013 << QStringLiteral("WXAEACCES - Permission denied.");
        QTest::newRow("10035") << 10035
                               << QStringLiteral("WSAEWOULDBLOCK - Resource temporarily unavailable.");
        QTest::newRow("10047") << 10047
                               << QStringLiteral(
                                      "WSAEAFNOSUPPORT - Address family not supported by protocol family.");
        QTest::newRow("10053") << 10053
                               << QStringLiteral("WSAECONNABORTED - Software caused connection abort.");
        QTest::newRow("10054") << 10054 << QStringLiteral("WSAECONNRESET - Connection reset by peer.");
        QTest::newRow("10058") << 10058
                               << QStringLiteral("WSAESHUTDOWN - Cannot send after socket shutdown.");
        QTest::newRow("10060") << 10060 << QStringLiteral("WSAETIMEDOUT - Connection timed out.");
        QTest::newRow("10061") << 10061 << QStringLiteral("WSAECONNREFUSED - Connection refused.");
        QTest::newRow("10071") << 10071 << QStringLiteral("WSAEREMOTE - Item is remote.");
        QTest::newRow("10091") << 10091
                               << QStringLiteral("WSASYSNOTREADY - Network subsystem is unavailable.");
        QTest::newRow("10092") << 10092
                               << QStringLiteral("WSAVERNOTSUPPORTED - Winsock.dll version out of range.");
        QTest::newRow("10093") << 10093
                               << QStringLiteral(
                                      "WSANOTINITIALISED - Successful WSAStartup not yet performed.");
        QTest::newRow("10109") << 10109 << QStringLiteral("WSATYPE_NOT_FOUND - Class type not found.");
        QTest::newRow("11001") << 11001 << QStringLiteral("WSAHOST_NOT_FOUND - Host not found.");
        QTest::newRow("11004") << 11004
                               << QStringLiteral(
                                      "WSANO_DATA - Valid name, no data record of requested type.");
        QTest::newRow("20001") << 20001 << QStringLiteral("Insufficient Heap");
        QTest::newRow("20002") << 20002 << QStringLiteral("M Error - Use ^JQER");
        QTest::newRow("20004") << 20004 << QStringLiteral("Sign-on was not completed.");
        QTest::newRow("20005") << 20005 << QStringLiteral("BrokerConnections list could not be created");
        // The two sentences are joined by a lone carriage return without a line feed, unlike the
        // line ends of the message layout below.
        QTest::newRow("20006 with a carriage return")
            << 20006
            << (QStringLiteral("RpcVersion cannot be empty.") + QChar(u'\r') +
                QStringLiteral("Default is 0 (zero)."));
        QTest::newRow("20007") << 20007 << QStringLiteral("Could not log on using STS token.");
        QTest::newRow("20008") << 20008 << QStringLiteral("Server unable to read input data correctly.");
        QTest::newRow("20100") << 20100
                               << QStringLiteral("System was out of memory, executable file was corrupt, or "
                                                 "relocations were invalid.");
        QTest::newRow("20111") << 20111
                               << QStringLiteral("Executable file was invalid. Either it was not a Windows "
                                                 "application or there was an error in the .EXE image.");
        QTest::newRow("20201") << 20201 << QStringLiteral("Remote procedure not registered to application.");
        // Zero has a text of its own. The rows after it have no entry in the table and come back
        // as plain decimal digits, with the sign kept: 10001 gives "10001" and -7 gives "-7".
        QTest::newRow("code 0") << 0 << QStringLiteral("No error code returned");
        QTest::newRow("unknown socket number") << 10001 << QStringLiteral("10001");
        QTest::newRow("gap in the broker rows") << 20003 << QStringLiteral("20003");
        QTest::newRow("unknown") << 12345 << QStringLiteral("12345");
        QTest::newRow("negative") << -7 << QStringLiteral("-7");
    }
    void rows() {
        QFETCH(int, code);
        QFETCH(QString, text);
        QCOMPARE(MnemonicFor(code), text);
    }

    // Asks about every number from 10000 to 11010, so it also covers codes that rows_data does not
    // list, such as 10014 and 11002, and the gaps between them. The codes from 20001 up lie
    // outside this walk.
    void tableHoldsOnlyItsRows() {
        // The socket rows run 10004 to 10071, 10091 to 10093, 10109, 11001 to 11004.
        for (int code = 10000; code <= 11010; ++code) {
            // Below 10035 just six single codes count, while from 10035 to 10071 each one does.
            // For example 10025 matches none of the clauses, so IsKnownBrokerCode must deny it,
            // and 10040 falls in the first range.
            const bool expected = code == 10004 || code == 10009 || code == 10013 || code == 10014 ||
                                  code == 10022 || code == 10024 || (code >= 10035 && code <= 10071) ||
                                  (code >= 10091 && code <= 10093) || code == 10109 ||
                                  (code >= 11001 && code <= 11004);
            // The number is passed as the failure text, because the comparison alone would not
            // tell which code of the loop broke.
            QVERIFY2(IsKnownBrokerCode(code) == expected, qPrintable(QString::number(code)));
        }
    }

    // A message has three lines split by CR LF, with none after the last: a fixed heading, the
    // action and the text for the code.
    void messageLayout_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("reset on receive")
            << QStringLiteral("recv") << 10054
            << QStringLiteral(
                   "Error encountered.\r\nFunction was: recv\r\nError was: WSAECONNRESET - Connection reset "
                   "by peer.");
        // An empty action keeps its line, which then ends in the space after the colon. Trimming
        // that line would change the message.
        QTest::newRow("sign-on not completed")
            << QString() << 20004
            << QStringLiteral(
                   "Error encountered.\r\nFunction was: \r\nError was: Sign-on was not completed.");
        // A code without a table row puts its bare digits in the third line, here 4242.
        QTest::newRow("unknown code")
            << QStringLiteral("send") << 4242
            << QStringLiteral("Error encountered.\r\nFunction was: send\r\nError was: 4242");
        QTest::newRow("code 0") << QStringLiteral("connection lost") << 0
                                << QStringLiteral(
                                       "Error encountered.\r\nFunction was: connection lost\r\nError was: "
                                       "No error code returned");
    }
    void messageLayout() {
        QFETCH(QString, action);
        QFETCH(int, code);
        QFETCH(QString, message);
        // The error must carry its parts as well as the finished message, since handlers read Code
        // directly, as CALL_OK does.
        const EBrokerError e = MakeBrokerError(action, code);
        QCOMPARE(e.Message(), message);
        QCOMPARE(e.Action, action);
        QCOMPARE(e.Code, code);
        QCOMPARE(e.Mnemonic, MnemonicFor(code));
        // what() has to give the same text as Message() when read as UTF-8, so a handler that
        // knows nothing of QString loses nothing.
        QCOMPARE(QString::fromUtf8(e.what()), message);
    }

    // Shows that a handler for the general exception also receives broker errors and can still
    // reach the broker's own fields.
    void caughtAsTheGeneralException() {
        try {
            throw MakeBrokerError(QStringLiteral("recv"), 10054);
        } catch (const EZevraError& e) {
            QVERIFY(e.Message().startsWith(QStringLiteral("Error encountered.")));
            // The cast works because the exception is caught by reference. Caught by value it
            // would be cut down to the base class and the cast would give null.
            const auto* broker = dynamic_cast<const EBrokerError*>(&e);
            QVERIFY(broker);
            QCOMPARE(broker->Code, 10054);
        }
    }

    // The kind column picks the call made in errorBoxes. For kinds 1 to 3 the text is both what
    // goes in and what the box must show; for kind 0 it is the expected text alone, as the error
    // is built from "recv" and 10054.
    void errorBoxes_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("broker error")
            << 0
            << QStringLiteral("Error encountered.\r\nFunction was: recv\r\nError was: "
                              "WSAECONNRESET - Connection reset by peer.");
        QTest::newRow("general error") << 1 << QStringLiteral("No RPC Name");
        // The two escaped bytes are é in UTF-8. The box must decode what() as UTF-8, as a Latin-1
        // reading would show two characters in its place.
        QTest::newRow("standard exception") << 2 << QString::fromUtf8("bad \xc3\xa9tat");
        QTest::newRow("plain text") << 3 << QStringLiteral("Verify code must be entered.");
    }
    void errorBoxes() {
        QFETCH(int, kind);
        QFETCH(QString, text);
        RecordingUserInterface ui;
        // The installed pointer refers to a local object, so it has to be taken out again before
        // this function returns.
        InstallUserInterface(&ui);
        switch (kind) {
        case 0:
            CallportShowException(MakeBrokerError(QStringLiteral("recv"), 10054));
            break;
        case 1:
            CallportShowException(EZevraError(text));
            break;
        case 2:
            CallportShowException(std::runtime_error(text.toStdString()));
            break;
        default:
            ShowErrorBox(text);
        }
        // Removed before the comparisons, because a failing QCOMPARE returns at once and would
        // leave the pointer aimed at a destroyed object. The recorded values stay readable in ui.
        InstallUserInterface(nullptr);
        QCOMPARE(ui.Count, 1);
        QCOMPARE(ui.Text, text);
        QCOMPARE(ui.Caption, QString());
        QCOMPARE(ui.Flags, mb::OK | mb::ICONERROR);
    }
};

// The GUI-less main creates a core application without windows, which is enough because the boxes
// end in the recorder.
QTEST_GUILESS_MAIN(TestBrokerError)
#include "tst_brokererror.moc"
