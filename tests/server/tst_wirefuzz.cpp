// Random mutations of good messages fed to the reader. Whatever the bytes, the reader answers
// the same for the whole buffer and for the same bytes arriving in pieces, never claims bytes it
// was not given, never reads past what it was given (run it in the sanitizer build), and what it
// reads as a message is exactly what the bytes say.

#include "WireBytes.h"
#include "WireReader.h"
#include "WireText.h"

#include <QRandomGenerator>
#include <QTest>

#include <vector>

using namespace zevra::server;
namespace wire = zevra::testing::wire;

namespace {

QList<QByteArray> Corpus() {
    return {
        wire::Call("EXAMPLE CALL", {wire::Literal("ABC"), wire::List({{"1", "X"}, {"2", "YZ"}})}),
        wire::KeepAlive(),
        wire::Connect("127.0.0.1", "ward-pc"),
        wire::Bye(),
        wire::Call("ABCD", {wire::Literal("\x04"), wire::Empty(), wire::Global({{"0", "\x04\x04\x04\x04"}})},
                   "1.10"),
        wire::Call("QXQ3 XFER", {wire::List({{"1", "10^20^30^5^3240101"}, {"2", "\x01"}, {"3", ""}})}),
        wire::Call("P", {wire::List({}), wire::Reference("r"), wire::Stream("s\x80\xff")}),
    };
}

// The bytes a message decodes from, written back: to compare with what was consumed.
QByteArray Encode(const WireMessage& m) {
    auto bytes = [](const QString& s) { return EncodeWireText(s); };
    QByteArray out = m.isCommand ? QByteArray("[ZPQ]10304")
                                 : QByteArray("[ZPQ]11302") + wire::SPack(bytes(m.request.version));
    out += wire::SPack(bytes(m.request.name));
    QByteArray section;
    for (const RpcParam& p : m.request.params) {
        section += char('0' + static_cast<int>(p.kind));
        switch (p.kind) {
        case ParamKind::Empty:
            break;
        case ParamKind::List:
        case ParamKind::Global:
            for (qsizetype i = 0; i < p.entries.size(); ++i) {
                if (i > 0)
                    section += 't';
                section += wire::LPack(bytes(p.entries[i].first)) + wire::LPack(bytes(p.entries[i].second));
            }
            if (p.entries.isEmpty())
                section += "000";
            break;
        default:
            section += wire::LPack(bytes(p.value));
        }
        section += 'f';
    }
    if (!section.isEmpty())
        out += '5' + section;
    else if (!m.isCommand)
        out += "54f";
    return out + '\x04';
}

QByteArray Mutate(QByteArray bytes, QRandomGenerator& random, const QList<QByteArray>& corpus) {
    static const char special[] = {'\x04', '\x00', '\x01', '\xff', '0', '1', '3',
                                   '5',    '9',    't',    'f',    '[', 'Z'};
    const int rounds = 1 + random.bounded(4);
    for (int r = 0; r < rounds; ++r) {
        const qsizetype at = bytes.isEmpty() ? 0 : random.bounded(static_cast<int>(bytes.size()));
        switch (random.bounded(8)) {
        case 0:
            if (!bytes.isEmpty())
                bytes[at] = static_cast<char>(random.bounded(256));
            break;
        case 1:
            if (!bytes.isEmpty())
                bytes[at] = special[random.bounded(static_cast<int>(sizeof special))];
            break;
        case 2:
            bytes.insert(at, special[random.bounded(static_cast<int>(sizeof special))]);
            break;
        case 3:
            if (!bytes.isEmpty())
                bytes.remove(at, 1 + random.bounded(3));
            break;
        case 4:
            bytes.truncate(at);
            break;
        case 5:
            bytes.insert(at, bytes.mid(at, random.bounded(12)));
            break;
        case 6:
            bytes += corpus.at(random.bounded(static_cast<int>(corpus.size())));
            break;
        case 7: // a plausible length where a length is
            if (!bytes.isEmpty())
                bytes[at] =
                    static_cast<char>(random.bounded(2) ? '0' + random.bounded(10) : random.bounded(16));
            break;
        }
    }
    return bytes;
}

} // namespace

class TestWireFuzz : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void mutatedMessagesAreReadConsistently();
};

void TestWireFuzz::mutatedMessagesAreReadConsistently() {
    const quint32 seed = qEnvironmentVariableIsSet("ZEVRA_FUZZ_SEED")
                             ? static_cast<quint32>(qEnvironmentVariableIntValue("ZEVRA_FUZZ_SEED"))
                             : 20240611u;
    const int rounds = qEnvironmentVariableIsSet("ZEVRA_FUZZ_ROUNDS")
                           ? qEnvironmentVariableIntValue("ZEVRA_FUZZ_ROUNDS")
                           : 30000;
    qInfo("seed %u, %d rounds", seed, rounds);
    QRandomGenerator random(seed);
    const QList<QByteArray> corpus = Corpus();
    int complete = 0, resynced = 0, refused = 0, waiting = 0;

    for (int round = 0; round < rounds; ++round) {
        const QByteArray original = corpus.at(random.bounded(static_cast<int>(corpus.size())));
        const QByteArray bytes = Mutate(original, random, corpus);
        // Fed from buffers of exactly the size given (no terminating zero as QByteArray has), so
        // reading one byte too far is a sanitizer report.
        const std::vector<char> exact(bytes.cbegin(), bytes.cend());
        const auto where = [&] {
            return QStringLiteral("round %1, bytes %2").arg(round).arg(QString::fromLatin1(bytes.toHex()));
        };

        WireReader whole(4096);
        const WireReader::Result result = whole.Feed(QByteArrayView(exact.data(), qsizetype(exact.size())));
        QVERIFY2(result.consumed >= 0 && result.consumed <= bytes.size(), qPrintable(where()));

        switch (result.status) {
        case WireReader::Status::Complete: {
            ++complete;
            const WireMessage message = whole.TakeMessage();
            const QByteArray consumed = bytes.first(result.consumed);
            const QByteArray again = Encode(message);
            // No parameters may have been sent as "54f", as "5" alone, or (commands) as nothing.
            bool same = again == consumed;
            if (!same && message.request.params.isEmpty()) {
                const QByteArray head = again.chopped(again.endsWith("54f\x04") ? 4 : 1);
                same = consumed == head + "54f\x04" || consumed == head + "5\x04" ||
                       (message.isCommand && consumed == head + '\x04');
            }
            QVERIFY2(same, qPrintable(where() + u" wrote back " + QString::fromLatin1(again.toHex())));
            // The message alone reads the same: nothing after it was looked at.
            WireMessage alone;
            QCOMPARE(WireReader::ReadOne(consumed, &alone).status, WireReader::Status::Complete);
            QCOMPARE(Encode(alone), again);
            break;
        }
        case WireReader::Status::Malformed:
            if (result.resync) {
                ++resynced;
                QVERIFY2(result.consumed > 0 && bytes.at(result.consumed - 1) == '\x04', qPrintable(where()));
            } else {
                ++refused;
            }
            break;
        case WireReader::Status::NeedMore:
            ++waiting;
            break;
        }

        // The same bytes in random pieces.
        WireReader pieces(4096);
        WireReader::Result last;
        qsizetype given = 0;
        do {
            given = qMin(bytes.size(), given + 1 + random.bounded(16));
            const std::vector<char> prefix(bytes.cbegin(), bytes.cbegin() + given);
            last = pieces.Feed(QByteArrayView(prefix.data(), given));
        } while (last.status == WireReader::Status::NeedMore && given < bytes.size());
        QVERIFY2(last.status == result.status, qPrintable(where()));
        QVERIFY2(last.consumed == result.consumed, qPrintable(where()));
        QVERIFY2(last.resync == result.resync, qPrintable(where()));
    }
    qInfo("complete %d, passed over %d, refused %d, waiting %d", complete, resynced, refused, waiting);
    // The mutations reach every outcome, or the test proves little.
    QVERIFY(complete > 0 && resynced > 0 && refused > 0 && waiting > 0);
}

QTEST_GUILESS_MAIN(TestWireFuzz)
#include "tst_wirefuzz.moc"
