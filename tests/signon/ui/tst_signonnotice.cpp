// The system use notification window: the server's notice (from the real zevra-server, with a
// notice of the test's own) shown as plain text with its web addresses as links, the
// connection line, the centred OK button, and the web-link detection itself.

#include "SignonModalDriver.h"
#include "fixtures/RegistryFolder.h"

#include "broker/TCallport.h"
#include "broker/transport/BrokerError.h"
#include "common/ui/WidgetUserInterface.h"
#include "fixtures/ServerProcess.h"
#include "signon/SignOn.h"
#include "signon/ui/SignonFormBase.h"
#include "signon/ui/SignonWindows.h"
#include "signon/ui/TfrmSignonMsg.h"

#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QToolButton>

#include <memory>

using namespace zevra;
using namespace zevra::testing;
using namespace Qt::StringLiterals;

namespace {

// Walks the document block by block and, inside each block, fragment by fragment. A fragment is a
// run of characters with one format, so an address formatted evenly comes back as one pair of
// shown text and target, in reading order. An address with a format change in its middle would
// come back as several pairs.
QList<QPair<QString, QString>> Links(const QTextDocument* document) {
    QList<QPair<QString, QString>> links;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().isAnchor())
                links << qMakePair(fragment.text(), fragment.charFormat().anchorHref());
        }
    return links;
}

using LinkList = QList<QPair<QString, QString>>;

// A notice that would change the page if it were read as markup.
const QStringList NoticeLines = {
    u"Authorized use only. <b>Not bold</b> & \"quoted\" <script>alert(1)</script>"_s,
    u"Policy: https://policy.example.org/use?x=1&y=2."_s,
    u"Mail mailto:help@example.org or visit www.example.org/help, thanks"_s,
    u"Not links: javascript:alert(1) file:///etc/passwd <a href=\"https://evil.example\">x</a>"_s,
    QString(),
    u"Last line"_s,
};

} // namespace

// Lets the list travel in a QVariant, which is how test data columns are stored and fetched. It
// stands outside the unnamed namespace because the macro specializes a Qt template.
Q_DECLARE_METATYPE(LinkList)

class TestSignonNotice : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    // Qt Test pairs a slot with the one of the same name ending in _data, and runs it once for
    // each row. Renaming one of the two means renaming both.
    void findWebLinks_data();
    void findWebLinks();
    void noticeFromServer();
    void builtInNoticeLink();
    void layout();
    void okButtonStaysCentred();
    void buildConnectionText_data();
    void buildConnectionText();

private:
    std::unique_ptr<RegistryFolder> FRegistry;
    // One object serves the whole run. It is installed by pointer, so it has to outlive every test
    // that uses it.
    WidgetUserInterface FUi;
};

// Runs before each test function and each data row, so every row starts with a new registry folder
// and no remembered message boxes.
void TestSignonNotice::init() {
    FRegistry = std::make_unique<RegistryFolder>();
    QVERIFY(FRegistry->IsValid());
    InstallUserInterface(&FUi);
    WidgetUserInterface::ClearAskedBoxes();
}

void TestSignonNotice::cleanup() {
    // The interface is uninstalled before the registry folder goes, the reverse of the order in
    // init.
    InstallUserInterface(nullptr);
    FRegistry.reset();
}

void TestSignonNotice::findWebLinks_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<LinkList>("links"); // text, address
    QTest::newRow("none") << u"Authorized use only."_s << LinkList{};
    QTest::newRow("https") << u"See https://zevra.example.org/demo"_s
                           << LinkList{
                                  {u"https://zevra.example.org/demo"_s, u"https://zevra.example.org/demo"_s}};
    // The sentence's full stop stays out of the link: the match starts at 6 and has length 18, and
    // the stop at index 24 remains plain text.
    QTest::newRow("full stop after it")
        << u"Go to http://a.example/x."_s << LinkList{{u"http://a.example/x"_s, u"http://a.example/x"_s}};
    // This row and the next belong together. A closing bracket whose partner stands before the
    // address is left out, while a pair opened and closed inside the address is kept.
    QTest::newRow("in brackets") << u"(see http://a.example/x)"_s
                                 << LinkList{{u"http://a.example/x"_s, u"http://a.example/x"_s}};
    QTest::newRow("brackets inside") << u"http://w.example/A_(b)"_s
                                     << LinkList{{u"http://w.example/A_(b)"_s, u"http://w.example/A_(b)"_s}};
    QTest::newRow("query") << u"https://p.example/u?x=1&y=2"_s
                           << LinkList{{u"https://p.example/u?x=1&y=2"_s, u"https://p.example/u?x=1&y=2"_s}};
    // Shown text and target differ here: the notice keeps what was typed, and the target gains a
    // scheme. The comma after the address is dropped.
    QTest::newRow("www gets http") << u"visit www.example.org/help, thanks"_s
                                   << LinkList{{u"www.example.org/help"_s, u"http://www.example.org/help"_s}};
    QTest::newRow("ftp and mailto") << u"ftp://f.example/a mailto:help@example.org"_s
                                    << LinkList{{u"ftp://f.example/a"_s, u"ftp://f.example/a"_s},
                                                {u"mailto:help@example.org"_s, u"mailto:help@example.org"_s}};
    // Only the target is put into lower case; the shown text keeps its capitals.
    QTest::newRow("upper-case scheme")
        << u"HTTPS://A.EXAMPLE/"_s << LinkList{{u"HTTPS://A.EXAMPLE/"_s, u"https://a.example/"_s}};
    QTest::newRow("no host") << u"http:// nothing"_s << LinkList{};
    QTest::newRow("other schemes are text")
        << u"javascript:alert(1) file:///etc/passwd data:text/html,x"_s << LinkList{};
    // The address ends at the double quote. The tag itself is ordinary text, yet the address
    // inside it still counts as a link.
    QTest::newRow("markup around an address stops it")
        << u"<a href=\"https://evil.example\">x</a>"_s
        << LinkList{{u"https://evil.example"_s, u"https://evil.example"_s}};
    QTest::newRow("inside a word is not a link") << u"xwww.example.org"_s << LinkList{};
}

void TestSignonNotice::findWebLinks() {
    QFETCH(QString, line);
    QFETCH(LinkList, links);
    LinkList found;
    // Start and Length are offsets into the line, so cutting the line with them checks the
    // position as well as the target.
    for (const WebLink& l : FindWebLinks(line))
        found << qMakePair(line.mid(l.Start, l.Length), l.Href);
    QCOMPARE(found, links);
}

void TestSignonNotice::noticeFromServer() {
    QTemporaryDir folder;
    QFile intro(folder.filePath(u"intro.txt"_s));
    QVERIFY(intro.open(QIODevice::WriteOnly));
    // The lines are joined with CR LF and nothing follows the last one. The comparison after
    // loading therefore also shows that line ends are removed and the empty fifth line survives.
    intro.write(NoticeLines.join(u"\r\n"_s).toUtf8());
    // Closing flushes the text to disk before the server is started with this file name.
    intro.close();
    ServerProcess server;
    ServerProcess::Options options;
    options.extraArguments = {u"--intro"_s, intro.fileName()};
    QVERIFY2(server.Start(options), qPrintable(server.ErrorText()));

    InstallSignOn();
    TCallport broker;
    broker.SetServer(server.Host());
    broker.SetListenerPort(server.Port());
    broker.SetAccessVerifyCodes(u"DEMO1ADMIN;DEMO1ADMIN!"_s); // signs on without a window
    // An exception must not leave a test function, so a failed connection is turned into a test
    // failure that carries the broker's message.
    try {
        broker.SetConnected(true);
    } catch (const EBrokerError& e) {
        QFAIL(qPrintable(e.Message()));
    }
    const QStringList lines = LoadIntroText(broker);
    // Only the leading lines are compared, so text after the notice is tolerated. A shorter answer
    // still fails, because mid then returns fewer lines than expected.
    QCOMPARE(lines.mid(0, NoticeLines.size()), NoticeLines);

    QString plain, caption, connection;
    LinkList links;
    bool stayOnTop = false;
    const ModalWatchdog watchdog;
    // Registered before the window opens, because the call that shows it does not return until it
    // is closed. Values are copied out and checked afterwards: a failing QCOMPARE in here would
    // return from the lambda alone, skip the click and leave the window open.
    WhenModal<TfrmSignonMsg>([&](TfrmSignonMsg* w) {
        caption = w->windowTitle();
        plain = w->mmoMsg->toPlainText();
        links = Links(w->mmoMsg->document());
        connection = w->lblConnection->text();
        stayOnTop = w->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        QTest::mouseClick(w->BitBtn1, Qt::LeftButton);
    });
    ShowSignonNoticeModal(lines.join(u'\n'), u"JDOE has a connection to SITE1 using IPv4."_s);

    QCOMPARE(caption, u"System Use Notification"_s);
    QVERIFY(stayOnTop);
    // Every character as the server sent it: nothing was read as markup.
    QCOMPARE(plain, lines.join(u'\n'));
    QVERIFY(plain.contains(u"<b>Not bold</b> & \"quoted\" <script>alert(1)</script>"_s));
    // Four links in reading order. The javascript and file texts are absent, and the typed anchor
    // tag contributes only the address it contains.
    const LinkList expected{
        {u"https://policy.example.org/use?x=1&y=2"_s, u"https://policy.example.org/use?x=1&y=2"_s},
        {u"mailto:help@example.org"_s, u"mailto:help@example.org"_s},
        {u"www.example.org/help"_s, u"http://www.example.org/help"_s},
        {u"https://evil.example"_s, u"https://evil.example"_s}};
    QCOMPARE(links, expected);
    QCOMPARE(connection, u"JDOE has a connection to SITE1 using IPv4."_s);
}

void TestSignonNotice::builtInNoticeLink() {
    // The demonstration server's own notice, through the GUI entry.
    ServerProcess server;
    // Started without options, so no notice file is passed and the server answers with its own
    // text.
    QVERIFY2(server.Start(), qPrintable(server.ErrorText()));
    InstallSignOn();
    TCallport broker;
    broker.SetServer(server.Host());
    broker.SetListenerPort(server.Port());
    broker.SetAccessVerifyCodes(u"DEMO1ADMIN;DEMO1ADMIN!"_s);
    try {
        broker.SetConnected(true);
    } catch (const EBrokerError& e) {
        QFAIL(qPrintable(e.Message()));
    }
    const QStringList lines = LoadIntroText(broker);
    QVERIFY(!lines.isEmpty());
    LinkList links;
    int blocks = 0;
    WhenModal<TfrmSignonMsg>([&](TfrmSignonMsg* w) {
        links = Links(w->mmoMsg->document());
        blocks = w->mmoMsg->document()->blockCount();
        w->BitBtn1->click();
    });
    ShowSignonNoticeModal(lines.join(u'\n'), QString());
    // One text block for each line: none was dropped, merged or split on the way into the window.
    QCOMPARE(blocks, lines.size());
    // The extra parentheses keep the macro from splitting the braced list at its comma.
    QCOMPARE(links, (LinkList{{u"https://zevra.example.org/demo"_s, u"https://zevra.example.org/demo"_s}}));
}

// Builds the window directly, with no server, and checks its state before it is ever shown.
void TestSignonNotice::layout() {
    TfrmSignonMsg w;
    QCOMPARE(w.windowTitle(), u"System Use Notification"_s);
    QCOMPARE(w.lblConnection->text(), QString());
    QCOMPARE(w.BitBtn1->text(), u"&OK"_s);
    QVERIFY(w.BitBtn1->isDefault());
    QVERIFY(w.mmoMsg->isReadOnly());
    QVERIFY(w.mmoMsg->openExternalLinks());
    // Tab must skip the notice text. Testing the single bit rejects StrongFocus, which includes
    // it, but lets ClickFocus pass.
    QVERIFY(!(w.mmoMsg->focusPolicy() & Qt::TabFocus));
    QCOMPARE(w.mmoMsg->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // QFont reports the family that was asked for, so this holds on a machine without that font
    // too.
    QCOMPARE(w.mmoMsg->font().family(), u"Courier New"_s);
    QCOMPARE(w.size(), QSize(570, 407));
    QCOMPARE(w.Panel2->height(), 63);
    w.SetNotice({u"one"_s, u"two"_s});
    QCOMPARE(w.mmoMsg->toPlainText(), u"one\ntwo"_s);

    // OK closes the window with OK; the window menu is there too.
    WhenModal<TfrmSignonMsg>([](TfrmSignonMsg* m) {
        QCOMPARE(m->btnWindowMenu->menu()->actions().size(), 2);
        // The key goes to the dialog, not the button. Return then presses the default button,
        // which is why isDefault is checked above.
        QTest::keyClick(m, Qt::Key_Return);
    });
    QCOMPARE(w.exec(), int(QDialog::Accepted));
}

void TestSignonNotice::okButtonStaysCentred() {
    TfrmSignonMsg w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The default width, a wider one and a narrower, odd one, so the button has to follow both
    // growing and shrinking.
    for (const int width : {570, 800, 431}) {
        w.resize(width, 407);
        // The panel may get its new width only when pending events are handled, so this waits
        // before the button's position is read.
        QTRY_COMPARE(w.Panel2->width(), width);
        // Integer division drops a half pixel. Were the button 75 wide, 800 would give 362 and 431
        // would give 178.
        QCOMPARE(w.BitBtn1->x(), (w.Panel2->width() - w.BitBtn1->width()) / 2);
        // The connection line sits under the button.
        QVERIFY(w.lblConnection->y() >= w.BitBtn1->geometry().bottom());
    }
    w.done(QDialog::Accepted);
}

// Security value 2 gives "an encrypted", 1 gives "a secure", and both 0 and 7 give the plain
// wording. Protocols 6 and 4 are named.
void TestSignonNotice::buildConnectionText_data() {
    QTest::addColumn<QString>("logonName");
    QTest::addColumn<int>("ipsec");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QString>("brokerError");
    QTest::addColumn<QString>("line");
    QTest::newRow("encrypted, IPv6") << u"JDOE"_s << 2 << u"SITE1"_s << 6 << QString()
                                     << u"JDOE has an encrypted connection to SITE1 using IPv6."_s;
    QTest::newRow("plain, IPv4") << u"JDOE"_s << 0 << u"SITE1"_s << 4 << QString()
                                 << u"JDOE has a connection to SITE1 using IPv4."_s;
    // With protocol 0 the line ends after "using " with its trailing space and no full stop.
    QTest::newRow("secure, unknown protocol") << u"JDOE"_s << 1 << u"SITE1"_s << 0 << QString()
                                              << u"JDOE has a secure connection to SITE1 using "_s;
    QTest::newRow("other security value")
        << u"JDOE"_s << 7 << u"SITE1"_s << 4 << QString() << u"JDOE has a connection to SITE1 using IPv4."_s;
    // The expected "previous" is the text the test puts in the label beforehand, so this row and
    // the next prove that the label is left alone.
    QTest::newRow("no logon name: no line")
        << QString() << 2 << u"SITE1"_s << 6 << QString() << u"previous"_s;
    QTest::newRow("a broker error: unchanged")
        << u"JDOE"_s << 2 << u"SITE1"_s << 6 << u"lost"_s << u"previous"_s;
}

void TestSignonNotice::buildConnectionText() {
    QFETCH(QString, logonName);
    QFETCH(int, ipsec);
    QFETCH(QString, domain);
    QFETCH(int, protocol);
    QFETCH(QString, brokerError);
    QFETCH(QString, line);
    // Never connected: the values are set by hand, so no server is needed.
    TCallport broker;
    broker.SetQuixLogonName(logonName);
    broker.SetIPsecSecurity(ipsec);
    broker.LogIn().SetDomainName(domain);
    broker.SetIPprotocol(protocol);
    broker.SetCallportError(brokerError);
    TfrmSignonMsg w;
    w.lblConnection->setText(u"previous"_s);
    // True is expected in every row, including those where the label stays unchanged, so the
    // result does not tell whether a line was written.
    QVERIFY(w.BuildConnectionText(broker));
    QCOMPARE(w.lblConnection->text(), line);
}

// Supplies main. The moc output is included below it because the Q_OBJECT class is declared in a
// source file, not a header.
QTEST_MAIN(TestSignonNotice)
#include "tst_signonnotice.moc"
