#include "ResultOutput.h"

namespace zevra::rpc {

ResultOutput::ResultOutput(std::FILE* out, qsizetype holdLimit)
    : FOut(out), FHoldLimit(holdLimit), FHolding(holdLimit > 0) {}

void ResultOutput::Add(QString&& line) {
    if (FHolding) {
        FHeldSize += line.size() + 1;
        FHeld.append(std::move(line));
        if (FHeldSize > FHoldLimit) {
            // Too many to hold: from here on the lines go out as they come.
            FHolding = false;
            WriteHeld();
        }
        return;
    }
    Write(line);
}

void ResultOutput::Finish() {
    WriteHeld();
    std::fflush(FOut);
}

bool ResultOutput::Failed() const {
    return std::ferror(FOut) != 0;
}

void ResultOutput::Write(const QString& line) {
    // The output's own buffer gathers the lines; nothing else is kept.
    QByteArray bytes = line.toLocal8Bit();
    bytes.append('\n');
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), FOut);
}

void ResultOutput::WriteHeld() {
    for (const QString& line : std::as_const(FHeld))
        Write(line);
    FHeld.clear();
    FHeldSize = 0;
}

} // namespace zevra::rpc
