#include "controls/QXDateServer.h"

#include "broker/TCallport.h"
#include "net/QXNet.h"
#include "platform/Exceptions.h"

#include <QDateTime>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace zevra {

namespace {

// The call layer's road: the shared broker, when it exists and is connected.
std::optional<QString> CallLayerDateCall(const QStringList& params) {
    const TCallport* broker = SharedBroker();
    if (!broker || !broker->Connected()) {
        return std::nullopt;
    }
    TCallArgs args;
    args.reserve(size_t(params.size()));
    for (const QString& param : params) {
        args.emplace_back(param);
    }
    QString firstLine;
    CallRemoteText(u"QXWU DT"_s, args, firstLine);
    // A connection lost during the call has been reported by the call layer, which is ending
    // the program: the answer is no connection, not an unreadable line.
    if (!SharedBroker() || !SharedBroker()->Connected()) {
        return std::nullopt;
    }
    return firstLine;
}

TServerDateCall& InstalledCall() {
    static TServerDateCall call = TServerDateCall(&CallLayerDateCall);
    return call;
}

// Server today; empty until first taken.
std::optional<QDate>& CachedToday() {
    static std::optional<QDate> today;
    return today;
}

} // namespace

void SetServerDateCall(TServerDateCall call) {
    InstalledCall() = call ? std::move(call) : TServerDateCall(&CallLayerDateCall);
}

const TServerDateCall& ServerDateCall() {
    return InstalledCall();
}

double DecimalOfAnswer(const QString& line) {
    bool ok = false;
    const double value = line.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        throw EConvertError(u"'%1' is not a valid number"_s.arg(line));
    }
    return value;
}

VTDateTime ServerTextToVTDateTime(const QString& text) {
    const std::optional<QString> line = InstalledCall()({text, u"TSX"_s});
    return line ? DecimalOfAnswer(*line) : 0.0;
}

VTDateTime ServerNow() {
    const std::optional<QString> line = InstalledCall()({u"NOW"_s});
    return line ? DecimalOfAnswer(*line) : ToVTDateTime(QDateTime::currentDateTime());
}

QDate ServerToday() {
    std::optional<QDate>& today = CachedToday();
    if (!today) {
        const VTDateTime now = ServerNow();
        // The day part only: the time of the server's clock is of no use here.
        const QDate day = FromVTDateTime(std::trunc(now)).date();
        today = day;
    }
    return *today;
}

} // namespace zevra
