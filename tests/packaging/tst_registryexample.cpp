// The site settings' example the tool's package puts in /etc/xdg/zevra/registry.ini: as shipped
// (everything commented) it sets nothing and reads without a warning; with its sections and values
// uncommented, as its own text tells an administrator to do, the programs read every one of
// them, so the example names the keys and values the programs really use.

#include "fixtures/RegistryFolder.h"

#include "broker/TCallport.h"
#include "common/ui/HelpFile.h"
#include "config/ServerList.h"
#include "signon/StsTokenSource.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;
using zevra::testing::RegistryFolder;

namespace {

QByteArray Example() {
    QFile f(QStringLiteral(ZEVRA_SOURCE_DIR "/packaging/etc/registry.ini"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// "# " taken away from each commented section line and the value lines under it, up to the
// next blank line.
QByteArray Uncommented(const QByteArray& text) {
    QByteArrayList lines = text.split('\n');
    bool inSection = false;
    static const QRegularExpression section(u"^# (\\[Software\\\\Zevra\\\\.+\\])$"_s);
    static const QRegularExpression value(u"^# ([A-Za-z0-9.,:-]+=.*)$"_s);
    for (QByteArray& line : lines) {
        const QString l = QString::fromUtf8(line);
        if (const QRegularExpressionMatch m = section.match(l); m.hasMatch()) {
            line = m.captured(1).toUtf8();
            inSection = true;
        } else if (const QRegularExpressionMatch v = value.match(l); inSection && v.hasMatch()) {
            line = v.captured(1).toUtf8();
        } else if (line.trimmed().isEmpty()) {
            inSection = false;
        }
    }
    return lines.join('\n');
}

bool WriteMachineSettings(const RegistryFolder& folder, const QByteArray& text) {
    QFile f(QDir(folder.Path()).filePath(u"machine.ini"_s));
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

} // namespace

class TestRegistryExample : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void asShippedItSetsNothing();
    void uncommentedEveryValueIsRead();
};

void TestRegistryExample::asShippedItSetsNothing() {
    RegistryFolder folder;
    QVERIFY(folder.IsValid());
    const QByteArray example = Example();
    QVERIFY(example.contains("[Software\\Zevra\\Broker\\Servers]"));
    QVERIFY(WriteMachineSettings(folder, example));
    QTest::failOnWarning(QRegularExpression(u".*"_s));
    QCOMPARE(zevra::ReadServerPairs(), QStringList());
    QVERIFY(!zevra::GetSTSServer().contains(u"sts.example.org"_s));
}

void TestRegistryExample::uncommentedEveryValueIsRead() {
    RegistryFolder folder;
    QVERIFY(folder.IsValid());
    QByteArray settings = Uncommented(Example());
    // A bound other than the broker's default, to see that it is read.
    QVERIFY(settings.contains("\nMaxReplySize=1073741824\n"));
    settings.replace("\nMaxReplySize=1073741824\n", "\nMaxReplySize=4096\n");
    QVERIFY(WriteMachineSettings(folder, settings));
    QTest::failOnWarning(QRegularExpression(u".*"_s));

    QCOMPARE(zevra::ReadServerPairs(),
             (QStringList{u"clinical.example.org,9200="_s, u"backup.example.org,9300="_s}));
    QCOMPARE(zevra::GetSTSServer(), u"https://sts.example.org:9301/STS/RequestSecurityToken"_s);
    zevra::TCallport broker;
    QCOMPARE(broker.MaxReplySize(), qint64(4096));
    QCOMPARE(zevra::BrokerHelpFile(), u"/srv/zevra/help\\dovrin.hlp"_s);
}

QTEST_GUILESS_MAIN(TestRegistryExample)
#include "tst_registryexample.moc"
