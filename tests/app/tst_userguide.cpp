// The user guide inside the program: shipped in the resources with a part for every window, and
// opened by F1 and the help buttons at the part for the window asked from (real windows on the
// offscreen platform).

#include "app/FrmSelectProvider.h"
#include "broker/TCallport.h"
#include "common/ui/UserGuide.h"
#include "config/ServerList.h"
#include "config/TfrmAddServer.h"
#include "config/TrpcConfig.h"
#include "fixtures/RegistryFolder.h"
#include "signon/Division.h"
#include "signon/SignonExchange.h"
#include "signon/VerifyCodeChange.h"
#include "signon/ui/TSelDivForm.h"
#include "signon/ui/TfrmSignon.h"
#include "signon/ui/TfrmVCEdit.h"

#include <QApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>

#include <functional>
#include <memory>

using namespace zevra;
using namespace Qt::StringLiterals;

namespace {

// A window of the program made for one row, and what opens its help.
struct HelpCase {
    // A factory and not a finished widget: the row is filled in by the data function, but the
    // window must be created later, once the test has its RegistryFolder in place.
    std::function<std::unique_ptr<QWidget>()> make;
    // Gets the widget that `make` of the same row returned, so a row may cast it to the class it
    // built.
    std::function<void(QWidget*)> askForHelp;
};

void PressF1(QWidget* window) {
    // The key goes to the control that has the focus, as a real key press would, so F1 has to work
    // from inside a child control too. A window without a focused child gets the key itself.
    QTest::keyClick(window->focusWidget() ? window->focusWidget() : window, Qt::Key_F1);
}

} // namespace

// Lets a HelpCase travel through a QTest data column; the macro has to stand outside the
// namespace.
Q_DECLARE_METATYPE(HelpCase)

class TestUserGuide : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void guideHasAPartForEveryWindow();
    void headingsAreReadOutsideCodeBlocks();
    void helpOpensAtTheWindowsPart_data();
    void helpOpensAtTheWindowsPart();
    void cleanup();

private:
    // These are members because the rows' lambdas use them after the data function has returned.
    // The broker and FVCEdit are declared before the exchanges built on them, so they are
    // destroyed after them.
    TCallport FBroker;
    TVCEdit FVCEdit;
    DivisionExchange FDivision;
    std::unique_ptr<SignonExchange> FSignon;
    std::unique_ptr<VCEditExchange> FVC;
    std::unique_ptr<RpcConfigExchange> FServers;
};

void TestUserGuide::guideHasAPartForEveryWindow() {
    const QString guide = UserGuideMarkdown();
    QVERIFY2(guide.size() > 2000, "the guide is in the program's resources");
    const QStringList headings = MarkdownHeadings(guide);
    for (const QString& section : GuideSection::All())
        QVERIFY2(headings.contains(section), qPrintable(section));
    QStringList distinct = headings;
    // removeDuplicates edits the list in place and returns how many entries it took out, hence the
    // copy and the expected 0.
    QCOMPARE(distinct.removeDuplicates(), 0); // a heading names one part
}

void TestUserGuide::headingsAreReadOutsideCodeBlocks() {
    // "# One" and "## Two" count at either level; the line between the fences is skipped, and
    // "#no" is plain text because no space follows the sign.
    QCOMPARE(MarkdownHeadings(u"# One\ntext\n```\n# not a heading\n```\n## Two\n#no\n"_s),
             (QStringList{u"One"_s, u"Two"_s}));
}

void TestUserGuide::helpOpensAtTheWindowsPart_data() {
    QTest::addColumn<HelpCase>("help");
    QTest::addColumn<QString>("section");
    // The exchanges must exist before a row's `make` runs, since it dereferences these pointers.
    FSignon = std::make_unique<SignonExchange>(FBroker);
    FVC = std::make_unique<VCEditExchange>(FVCEdit);
    // The function passed in gives the same answer for any name, so the rows need no real lookup.
    FServers = std::make_unique<RpcConfigExchange>(u"broker.example.org"_s,
                                                   [](const QString&) { return u"Unknown!"_s; });
    auto f1 = [](QWidget* w) { PressF1(w); };
    QTest::newRow("Connect To, Help button")
        << HelpCase{
               [this] { return std::make_unique<TrpcConfig>(*FServers); },
               [](QWidget* w) { QTest::mouseClick(static_cast<TrpcConfig*>(w)->btnHelp, Qt::LeftButton); }}
        << GuideSection::ConnectTo;
    QTest::newRow("Connect To, F1") << HelpCase{[this] { return std::make_unique<TrpcConfig>(*FServers); },
                                                f1}
                                    << GuideSection::ConnectTo;
    QTest::newRow("Add Server") << HelpCase{[] { return std::make_unique<TfrmAddServer>(); }, f1}
                                << GuideSection::AddServer;
    QTest::newRow("sign-on") << HelpCase{[this] { return std::make_unique<TfrmSignon>(*FSignon); }, f1}
                             << GuideSection::SignOn;
    QTest::newRow("division") << HelpCase{[this] { return std::make_unique<TSelDivForm>(FDivision); }, f1}
                              << GuideSection::Division;
    QTest::newRow("verify code") << HelpCase{[this] { return std::make_unique<TfrmVCEdit>(*FVC); }, f1}
                                 << GuideSection::VerifyCode;
    QTest::newRow("provider dialog") << HelpCase{[] { return std::make_unique<TFrmSelectProvider>(nullptr); },
                                                 f1}
                                     << GuideSection::SelectProvider;
}

void TestUserGuide::helpOpensAtTheWindowsPart() {
    QFETCH(HelpCase, help);
    QFETCH(QString, section);
    // Declared before the window, so it is still there while the window is destroyed.
    const zevra::testing::RegistryFolder registry; // the broker's help file is not installed
    std::unique_ptr<QWidget> window = help.make();
    window->show();
    window->activateWindow();
    // Window shortcuts in Qt fire only in the active window, so F1 must wait for the activation.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // Proves that a guide found further down was opened by this row and not left by an earlier
    // one.
    QVERIFY(OpenHelpWindow() == nullptr);
    help.askForHelp(window.get());
    THelpWindow* guide = OpenHelpWindow();
    QVERIFY2(guide != nullptr, "the guide opened");
    QVERIFY(guide->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(guide));
    QCOMPARE(guide->CurrentSection(), section);
    // The part's heading is what the reader sees at the top.
    QVERIFY(guide->txtGuide->verticalScrollBar()->value() > 0 || section == GuideSection::Starting);
    // toPlainText gives the whole document, not just the part in view, so the same words are
    // expected whatever the row's section.
    QVERIFY(guide->txtGuide->toPlainText().contains(u"Apply Changes"_s));
}

// QTest runs this after each data row, also a failed one. The guide is deleted at once, not merely
// closed, because the next row starts by checking that none is open.
void TestUserGuide::cleanup() {
    if (THelpWindow* guide = OpenHelpWindow())
        delete guide;
}

QTEST_MAIN(TestUserGuide)
#include "tst_userguide.moc"
