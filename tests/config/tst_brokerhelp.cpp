// The broker dialogs' help file: the "BrokerDr" directory + "\dovrin.hlp", opened only when it
// exists, and the application's help file put back after a window.

#include "common/Registry.h"
#include "common/ui/HelpFile.h"
#include "fixtures/RegistryFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace zevra;
using namespace Qt::Literals::StringLiterals;

class TestBrokerHelp : public QObject {
    Q_OBJECT
private:
    // Optional so that init can replace the folder for each test; emplace destroys the previous
    // one before it builds the new one.
    std::optional<testing::RegistryFolder> FRegistry;
    QStringList FOpened; // "path|context" per viewer call

private Q_SLOTS:
    // The viewer is installed once for all tests and merely logs its calls, so no help program is
    // started. It captures this object, which outlives the test functions.
    void initTestCase() {
        SetHelpViewer([this](const QString& path, int context) {
            FOpened.append(path + u'|' + QString::number(context));
        });
    }

    void init() {
        FRegistry.emplace();
        QVERIFY(FRegistry->IsValid());
        FOpened.clear();
        // The help file name is global and would otherwise carry over from the previous test.
        SetApplicationHelpFileName(QString());
    }

    void helpFileName_data() {
        QTest::addColumn<QString>("brokerDr");
        QTest::addColumn<QString>("helpFile");
        QTest::addColumn<QString>("localPath");
        QTest::newRow("Windows directory")
            << u"C:\\Program Files\\Zevra"_s << u"C:\\Program Files\\Zevra\\dovrin.hlp"_s
            << u"C:/Program Files/Zevra/dovrin.hlp"_s;
        // The name is joined with a backslash even behind a POSIX directory; LocalHelpPath turns
        // it into a path with forward slashes.
        QTest::newRow("POSIX directory")
            << u"/opt/zevra/help"_s << u"/opt/zevra/help\\dovrin.hlp"_s << u"/opt/zevra/help/dovrin.hlp"_s;
        // Nothing is written for this row, so the missing value counts as an empty directory and
        // the joined name begins with the backslash.
        QTest::newRow("no value") << QString() << u"\\dovrin.hlp"_s << u"/dovrin.hlp"_s;
    }
    void helpFileName() {
        QFETCH(QString, brokerDr);
        QFETCH(QString, helpFile);
        QFETCH(QString, localPath);
        if (!brokerDr.isEmpty())
            WriteRegistryText(RegistryRoot::LocalMachine, BrokerRegistryKey(), u"BrokerDr"_s, brokerDr);
        QCOMPARE(BrokerHelpFile(), helpFile);
#ifndef Q_OS_WIN
        QCOMPARE(LocalHelpPath(helpFile), localPath);
#endif
    }

    void opensOnlyAnExistingFile() {
        QTemporaryDir helpDir;
        QVERIFY(helpDir.isValid());
        WriteRegistryText(RegistryRoot::LocalMachine, BrokerRegistryKey(), u"BrokerDr"_s, helpDir.path());
        {
            // A named object is needed: the switch lasts as long as its scope, and a temporary
            // would put the old name back before ShowHelpTopic reads it.
            const THelpFileSwitch help(BrokerHelpFile());
            QVERIFY(!ShowHelpTopic(4)); // no dovrin.hlp yet
            QVERIFY(FOpened.isEmpty());
        }
        QFile file(helpDir.path() + u"/dovrin.hlp"_s);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("help");
        file.close();
        {
            const THelpFileSwitch help(BrokerHelpFile());
            QVERIFY(ShowHelpTopic(4));
            QCOMPARE(FOpened, QStringList{helpDir.path() + u"/dovrin.hlp|4"_s});
        }
        // A directory of that name is no help file.
        QVERIFY(file.remove());
        // The file of the same name has to be removed first, or mkdir would fail. A mere check
        // that the path exists would accept this directory.
        QVERIFY(QDir(helpDir.path()).mkdir(u"dovrin.hlp"_s));
        // The successful call above left an entry that would hide whether this one opened
        // anything.
        FOpened.clear();
        const THelpFileSwitch help(BrokerHelpFile());
        QVERIFY(!ShowHelpTopic(4));
        QVERIFY(FOpened.isEmpty());
    }

    // Each switch remembers the name it found, so nested ones unwind in reverse order: the inner
    // one returns to the outer's a\dovrin.hlp and the outer one to app.hlp.
    void switchPutsTheHelpFileBack() {
        SetApplicationHelpFileName(u"app.hlp"_s);
        {
            const THelpFileSwitch outer(u"a\\dovrin.hlp"_s);
            QCOMPARE(outer.OrigHelp(), u"app.hlp"_s);
            QCOMPARE(ApplicationHelpFileName(), u"a\\dovrin.hlp"_s);
            {
                const THelpFileSwitch inner(u"b\\dovrin.hlp"_s);
                QCOMPARE(ApplicationHelpFileName(), u"b\\dovrin.hlp"_s);
            }
            QCOMPARE(ApplicationHelpFileName(), u"a\\dovrin.hlp"_s);
        }
        QCOMPARE(ApplicationHelpFileName(), u"app.hlp"_s);
        // Without any help file nothing is opened.
        SetApplicationHelpFileName(QString());
        QVERIFY(!ShowHelpTopic(4));
        QVERIFY(FOpened.isEmpty());
    }
};

// Runs with a QCoreApplication and no display, which is enough because the viewer is a callback
// and no widget is created.
QTEST_GUILESS_MAIN(TestBrokerHelp)
#include "tst_brokerhelp.moc"
