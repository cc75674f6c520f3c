// Replays every saved fuzz input through its target, so what the fuzzers once found (and the
// seeds that reach each branch) keeps being checked by every build.

#include "FuzzSupport.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <cstdint>
#include <map>

// For pieces this declares FuzzReplay_pieces with C linkage. The declarations stand outside the
// unnamed namespace below because the functions are defined elsewhere.
#define ZEVRA_FUZZ_REPLAY_ENTRY(name) extern "C" int FuzzReplay_##name(const uint8_t*, size_t);
ZEVRA_FUZZ_REPLAY_ENTRY(pieces)
ZEVRA_FUZZ_REPLAY_ENTRY(vtdatetime)
ZEVRA_FUZZ_REPLAY_ENTRY(unscramble)
ZEVRA_FUZZ_REPLAY_ENTRY(datetext)
ZEVRA_FUZZ_REPLAY_ENTRY(xferline)
ZEVRA_FUZZ_REPLAY_ENTRY(wirereader)
ZEVRA_FUZZ_REPLAY_ENTRY(reply)

namespace {

using Entry = int (*)(const uint8_t*, size_t);

// Each key serves twice: it must equal the part of the source's name after "fuzz_" and the name of
// the target's folder under corpus. A new target needs an entry here as well as a declaration
// above.
const std::map<QString, Entry>& Targets() {
    static const std::map<QString, Entry> targets{{QStringLiteral("pieces"), FuzzReplay_pieces},
                                                  {QStringLiteral("vtdatetime"), FuzzReplay_vtdatetime},
                                                  {QStringLiteral("unscramble"), FuzzReplay_unscramble},
                                                  {QStringLiteral("datetext"), FuzzReplay_datetext},
                                                  {QStringLiteral("xferline"), FuzzReplay_xferline},
                                                  {QStringLiteral("wirereader"), FuzzReplay_wirereader},
                                                  {QStringLiteral("reply"), FuzzReplay_reply}};
    return targets;
}

// The source folder is fixed at build time, so the tests find their inputs from any working
// directory.
QString FuzzDir() {
    return QStringLiteral(ZEVRA_SOURCE_DIR "/fuzz");
}

} // namespace

class TestFuzzReplay : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A target left out here would never be replayed.
    void everyTargetIsReplayed() {
        QStringList sources =
            QDir(FuzzDir()).entryList({QStringLiteral("fuzz_*.cpp")}, QDir::Files, QDir::Name);
        QStringList names;
        // Cuts off the 5 characters of "fuzz_" and the 4 of ".cpp": "fuzz_reply.cpp" has 14, so
        // mid(5, 5) gives "reply".
        for (const QString& s : sources)
            names << s.mid(5, s.size() - 9);
        QStringList replayed;
        for (const auto& [name, entry] : Targets())
            replayed << name;
        names.sort();
        replayed.sort();
        // Compares both ways: a source without a table entry fails, and so does an entry without a
        // source.
        QCOMPARE(names, replayed);
    }

    void savedInput_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("path");
        for (const auto& [name, entry] : Targets()) {
            const QDir corpus(FuzzDir() + QStringLiteral("/corpus/") + name);
            const QStringList files = corpus.entryList(QDir::Files, QDir::Name);
            // A missing or empty folder would add no rows, and the target would go unchecked
            // without a sign.
            QVERIFY2(!files.isEmpty(), qPrintable(QStringLiteral("no saved input for ") + name));
            for (const QString& f : files)
                QTest::newRow(qPrintable(name + u'/' + f)) << name << corpus.filePath(f);
        }
    }
    // An input passes when its target returns 0 and throws nothing. An empty file is passed on
    // too, with size 0.
    void savedInput() {
        QFETCH(QString, target);
        QFETCH(QString, path);
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        const QByteArray bytes = file.readAll();
        try {
            QCOMPARE(Targets().at(target)(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                          size_t(bytes.size())),
                     0);
        } catch (const zevra::fuzz::CheckFailed& e) {
            QFAIL(e.what());
        } catch (const std::exception& e) {
            QFAIL(qPrintable(QStringLiteral("uncaught exception: ") + QString::fromLocal8Bit(e.what())));
        }
    }
};

QTEST_GUILESS_MAIN(TestFuzzReplay)
#include "tst_fuzzreplay.moc"
