#pragma once

// Where zevra-rpc's result lines go: to the output as they arrive (so a reply of any size runs
// in bounded memory), or held while they are few and written once the call is over, which keeps
// the writing out of the time a repeated call measures.

#include <QString>
#include <QStringList>

#include <cstdio>

namespace zevra::rpc {

class ResultOutput {
public:
    // The most characters of result text held back before the lines go out as they come.
    static constexpr qsizetype SmallResultLimit = qsizetype(1) << 20;

    // `holdLimit` 0: every line is written as it arrives.
    ResultOutput(std::FILE* out, qsizetype holdLimit);

    // One result line; held, or written (what was held first).
    void Add(QString&& line);
    // Writes the lines still held and flushes the output.
    void Finish();
    // True when a write to the output failed.
    bool Failed() const;

private:
    void Write(const QString& line);
    void WriteHeld();

    std::FILE* FOut;
    qsizetype FHoldLimit;
    qsizetype FHeldSize = 0;
    bool FHolding;
    QStringList FHeld;
};

} // namespace zevra::rpc
