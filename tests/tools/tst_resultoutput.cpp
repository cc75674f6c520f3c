// zevra-rpc's result output: lines written as they come, or held while they are few and
// written at the end, and written as they come from the line that makes them too many.

#include "ResultOutput.h"

#include <QTest>

#include <cstdio>

using namespace zevra::rpc;
using namespace Qt::StringLiterals;

namespace {

// A temporary file, removed when it goes.
struct TempFile {
    std::FILE* file = std::tmpfile();
    ~TempFile() {
        if (file)
            std::fclose(file);
    }
};

// What has reached the file so far (the output's own buffer flushed first).
QByteArray Written(std::FILE* file) {
    std::fflush(file);
    const long end = std::ftell(file);
    QByteArray bytes(end, '\0');
    std::rewind(file);
    const size_t got = std::fread(bytes.data(), 1, size_t(end), file);
    bytes.resize(qsizetype(got));
    std::fseek(file, 0, SEEK_END);
    return bytes;
}

} // namespace

class TestResultOutput : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void writtenAsTheyCome() {
        const TempFile temp;
        std::FILE* file = temp.file;
        QVERIFY(file);
        ResultOutput output(file, 0);
        output.Add(u"first"_s);
        QCOMPARE(Written(file), QByteArray("first\n"));
        output.Add(u""_s);
        output.Add(u"caf\u00e9"_s);
        output.Finish();
        QCOMPARE(Written(file), QByteArray("first\n\ncaf\xc3\xa9\n"));
        QVERIFY(!output.Failed());
    }

    void heldWhileFew() {
        const TempFile temp;
        std::FILE* file = temp.file;
        QVERIFY(file);
        ResultOutput output(file, 10);
        output.Add(u"abc"_s);
        output.Add(u"def"_s);
        QCOMPARE(Written(file), QByteArray()); // 8 characters with their breaks: held
        output.Finish();
        QCOMPARE(Written(file), QByteArray("abc\ndef\n"));
    }

    void tooManyToHoldGoOutAsTheyCome() {
        const TempFile temp;
        std::FILE* file = temp.file;
        QVERIFY(file);
        ResultOutput output(file, 10);
        output.Add(u"abc"_s);
        output.Add(u"defghij"_s); // 12 with the breaks: the held lines go out, and this one
        QCOMPARE(Written(file), QByteArray("abc\ndefghij\n"));
        output.Add(u"k"_s);
        QCOMPARE(Written(file), QByteArray("abc\ndefghij\nk\n"));
        output.Finish();
        QCOMPARE(Written(file), QByteArray("abc\ndefghij\nk\n"));
    }
};

QTEST_GUILESS_MAIN(TestResultOutput)
#include "tst_resultoutput.moc"
