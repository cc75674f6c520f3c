/*
 * Checks the answers a message box gives without a user, and the swapping of the process-wide
 * interface behind CurrentUserInterface(). The table-driven test expects the same answer from
 * mb::DefaultAnswer and from the current interface while none is installed. The other test
 * installs a recording stub, sees calls reach it, then removes it and expects the default answers
 * back.
 */
#include "platform/UserInterface.h"

#include <QTest>

using namespace zevra;

namespace {
class RecordingUserInterface final : public UserInterface {
public:
    int MessageBox(const QString& text, const QString& caption, unsigned flags) override {
        lastText = text;
        lastCaption = caption;
        lastFlags = flags;
        // Differs from the default answer to a plain YESNO box, IDYES, so the result shows which
        // interface replied.
        return mb::IDNO;
    }
    // Counts nesting: true then false returns to 0.
    void SetBusy(bool busy) override { busyDepth += busy ? 1 : -1; }
    QString lastText, lastCaption;
    unsigned lastFlags = 0;
    int busyDepth = 0;
};
} // namespace

class TestUserInterface : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The first button is expected unless DEFBUTTON2 picks the second; icon and TOPMOST bits must
    // not change the answer.
    void defaultAnswer_data() {
        QTest::addColumn<unsigned>("flags");
        QTest::addColumn<int>("answer");
        QTest::newRow("ok") << mb::OK << mb::IDOK;
        QTest::newRow("ok with error icon") << (mb::OK | mb::ICONERROR) << mb::IDOK;
        QTest::newRow("ok/cancel") << mb::OKCANCEL << mb::IDOK;
        QTest::newRow("ok/cancel, second default") << (mb::OKCANCEL | mb::DEFBUTTON2) << mb::IDCANCEL;
        QTest::newRow("yes/no") << mb::YESNO << mb::IDYES;
        QTest::newRow("yes/no, second default")
            << (mb::YESNO | mb::DEFBUTTON2 | mb::ICONQUESTION) << mb::IDNO;
        QTest::newRow("yes/no/cancel, topmost") << (mb::YESNOCANCEL | mb::TOPMOST) << mb::IDYES;
    }
    void defaultAnswer() {
        QFETCH(unsigned, flags);
        QFETCH(int, answer);
        QCOMPARE(mb::DefaultAnswer(flags), answer);
        QCOMPARE(CurrentUserInterface().MessageBox(QStringLiteral("t"), QStringLiteral("c"), flags), answer);
    }

    void installedInterfaceAnswersUntilRemoved() {
        RecordingUserInterface recording;
        // Installing returns the pointer it replaces, null here because nothing was installed
        // before.
        UserInterface* previous = InstallUserInterface(&recording);
        QCOMPARE(previous, nullptr);
        QCOMPARE(
            CurrentUserInterface().MessageBox(QStringLiteral("Text"), QStringLiteral("Caption"), mb::YESNO),
            mb::IDNO);
        QCOMPARE(recording.lastText, QStringLiteral("Text"));
        QCOMPARE(recording.lastCaption, QStringLiteral("Caption"));
        CurrentUserInterface().SetBusy(true);
        QCOMPARE(recording.busyDepth, 1);
        QCOMPARE(InstallUserInterface(nullptr), &recording);
        QCOMPARE(CurrentUserInterface().MessageBox(QString(), QString(), mb::YESNO), mb::IDYES);
    }
};

QTEST_GUILESS_MAIN(TestUserInterface)
#include "tst_userinterface.moc"
