#include "ReplyWriter.h"

#include <QTest>

using namespace zevra::server;

class TestReplyWriter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void writesTheReplyLayout_data();
    void writesTheReplyLayout();
};

void TestReplyWriter::writesTheReplyLayout_data() {
    QTest::addColumn<QString>("security");
    QTest::addColumn<QString>("application");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("normal") << QString() << QString() << u"accept"_qs
                            << QByteArray("\x00\x00"
                                          "accept\x04",
                                          9);
    QTest::newRow("empty result") << QString() << QString() << QString() << QByteArray("\x00\x00\x04", 3);
    QTest::newRow("lines") << QString() << QString() << u"1\r\n2"_qs
                           << QByteArray("\x00\x00"
                                         "1\r\n2\x04",
                                         7);
    QTest::newRow("security refusal")
        << u"Not signed on."_qs << QString() << QString() << QByteArray("\x0eNot signed on.\x00\x04", 17);
    QTest::newRow("incomplete read") << QString() << u"U411"_qs << QString()
                                     << QByteArray("\x00\x04U411\x04", 7);
    QTest::newRow("server error report") << QString() << QString() << QString(QChar(24)) + u"No such thing"_qs
                                         << QByteArray("\x00\x00\x18No such thing\x04", 17);
    QTest::newRow("Windows-1252") << QString() << QString() << u"\u00e9\u20ac"_qs
                                  << QByteArray("\x00\x00\xe9\x80\x04", 5);
    const QString long300(300, u's');
    QTest::newRow("segments cut to 255") << long300 << long300 << u"d"_qs
                                         << QByteArray(1, '\xff') + QByteArray(255, 's') +
                                                QByteArray(1, '\xff') + QByteArray(255, 's') + "d\x04";
    QTest::newRow("end and zero characters in data are not sent") << QString() << u"\x04"_qs
                                                                  << u"a\x04"
                                                                     "b"_qs +
                                                                         QChar(0)
                                                                  << QByteArray("\x00\x01\x04"
                                                                                "a?b?\x04",
                                                                                8);
}

void TestReplyWriter::writesTheReplyLayout() {
    QFETCH(QString, security);
    QFETCH(QString, application);
    QFETCH(QString, data);
    QFETCH(QByteArray, bytes);
    QCOMPARE(EncodeReply({security, application, data}), bytes);
}

QTEST_GUILESS_MAIN(TestReplyWriter)
#include "tst_replywriter.moc"
