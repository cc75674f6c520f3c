// The address shown for a server: address texts as they are, names looked up on the local
// resolver only (localhost, and a name of the reserved ".invalid" domain that fails locally).

#include "config/HostAddress.h"

#include <QCoreApplication>
#include <QTest>

using namespace zevra;
using namespace Qt::Literals::StringLiterals;

class TestHostAddress : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void isAddressText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("address");
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("dotted IPv4") << u"127.0.0.1"_s << true;
        QTest::newRow("upper-case IPv6") << u"FE80::1:ABCD"_s << true;
        QTest::newRow("IPv6 loopback") << u"::1"_s << true;
        QTest::newRow("letters A to F only") << u"FACADE"_s << true;
        QTest::newRow("digits only") << u"9200"_s << true;
        QTest::newRow("lower-case IPv6") << u"fe80::1"_s << false;
        QTest::newRow("G is no hex digit") << u"ABCG"_s << false;
        QTest::newRow("host name") << u"localhost"_s << false;
        QTest::newRow("upper-case name") << u"BROKER"_s << false;
        QTest::newRow("blank") << u"10.0.0.1 "_s << false;
        QTest::newRow("minus") << u"10.0.0.-1"_s << false;
        QTest::newRow("slash") << u"10.0.0.0/8"_s << false;
        QTest::newRow("full-width digit") << u"\uFF11.2.3.4"_s << false;
    }
    void isAddressText() {
        QFETCH(QString, text);
        QFETCH(bool, address);
        QCOMPARE(IsAddressText(text), address);
    }

    void resolve_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("shown");
        QTest::newRow("dotted IPv4 as it is") << u"127.0.0.1"_s << u"127.0.0.1"_s;
        QTest::newRow("not even a real address") << u"999.1.2.3"_s << u"999.1.2.3"_s;
        QTest::newRow("upper-case IPv6 as it is") << u"FE80::1"_s << u"FE80::1"_s;
        // No lookup: the name would be unknown.
        QTest::newRow("name of letters A to F") << u"BEEF"_s << u"BEEF"_s;
        QTest::newRow("empty name") << QString() << u"No Name to Resolve!"_s;
        QTest::newRow("localhost") << u"localhost"_s << u"127.0.0.1"_s;
        QTest::newRow("unknown name") << u"nonexistent.invalid"_s << u"Unknown!"_s;
        QTest::newRow("unknown upper-case name") << u"NOSUCHHOST.INVALID"_s << u"Unknown!"_s;
        // Not an address text, so looked up; the answer has an IPv6 address only.
        QTest::newRow("lower-case IPv6") << u"fe80::1"_s << u"fe80::1"_s;
    }
    void resolve() {
        QFETCH(QString, server);
        QFETCH(QString, shown);
        QCOMPARE(ResolveHostAddress(server), shown);
        QVERIFY(!HostLookupRunning());
    }

    // A second request while a lookup waits answers "Call in Progress" at once and leaves the
    // first undisturbed; afterwards lookups run again.
    void secondLookupWhileOneWaits() {
        QString second;
        QString addressDuringWait;
        bool ranDuringWait = false;
        // Queued before the first lookup starts, so it runs while that lookup waits for its
        // answer (which can only be queued after it).
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [&] {
                ranDuringWait = HostLookupRunning();
                second = ResolveHostAddress(u"nonexistent.invalid"_s);
                addressDuringWait = ResolveHostAddress(u"10.9.8.7"_s);
            },
            Qt::QueuedConnection);
        QCOMPARE(ResolveHostAddress(u"localhost"_s), u"127.0.0.1"_s);
        QVERIFY(ranDuringWait);
        QCOMPARE(second, u"Call in Progress"_s);
        // An address text needs no lookup, so it is answered even then.
        QCOMPARE(addressDuringWait, u"10.9.8.7"_s);
        QVERIFY(!HostLookupRunning());
        QCOMPARE(ResolveHostAddress(u"nonexistent.invalid"_s), u"Unknown!"_s);
    }

    // The lookup processes the application's events while it waits.
    void eventsRunDuringTheLookup() {
        int delivered = 0;
        for (int i = 0; i < 3; ++i)
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [&] { ++delivered; }, Qt::QueuedConnection);
        QCOMPARE(ResolveHostAddress(u"localhost"_s), u"127.0.0.1"_s);
        QCOMPARE(delivered, 3);
    }
};

QTEST_GUILESS_MAIN(TestHostAddress)
#include "tst_hostaddress.moc"
