#pragma once

// Shared by the fuzz targets: a reader that takes typed values off the front of the input, and
// the check that reports a broken property. Built by libFuzzer (a failed check aborts, which the
// fuzzer records as a finding) and by the replay test (a failed check throws, so the test names
// the corpus file and goes on).

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace zevra::fuzz {

// A property of the code under test that did not hold.
class CheckFailed : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

inline void Check(bool holds, const char* what) {
    if (holds)
        return;
#ifdef ZEVRA_FUZZ_REPLAY
    throw CheckFailed(what);
#else
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
#endif
}

// Takes values off the front of the input; past its end every value is 0 or empty.
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : FData(data), FSize(size) {}

    uint8_t Byte() { return FPos < FSize ? FData[FPos++] : 0; }
    // A number in [low, high] from one byte.
    int Small(int low, int high) { return low + Byte() % (high - low + 1); }
    // Up to `most` bytes, their count given by the next byte.
    QByteArray Bytes(int most) {
        const size_t wanted = size_t(Small(0, most)); // before the room left: it takes a byte
        const size_t n = std::min(wanted, FSize - FPos);
        const QByteArray out(reinterpret_cast<const char*>(FData + FPos), qsizetype(n));
        FPos += n;
        return out;
    }
    QByteArray Rest() {
        const QByteArray out(reinterpret_cast<const char*>(FData + FPos), qsizetype(FSize - FPos));
        FPos = FSize;
        return out;
    }
    // Text of one character per byte (Latin-1), so every byte value reaches the code.
    QString Text(int most) { return QString::fromLatin1(Bytes(most)); }
    QString RestText() { return QString::fromLatin1(Rest()); }

private:
    const uint8_t* FData;
    size_t FSize;
    size_t FPos = 0;
};

} // namespace zevra::fuzz
