// "QXWU DT": a typed date text as a date/time number of the server's clock, -1 when unreadable.

#include "DateNumbers.h"
#include "Handlers.h"

#include <QDateTime>

using namespace Qt::Literals::StringLiterals;

namespace zevra::server {

namespace {

RpcReply DateOfText(const RpcRequest& request, CallContext&) {
    const QString flags = request.params.size() >= 2 ? request.Literal(1) : u"TSX"_s;
    const std::optional<qint64> key = ParseDateText(request.Literal(0), flags, QDateTime::currentDateTime());
    return RpcReply::Lines({key ? DateNumberText(*key) : u"-1"_s});
}

} // namespace

void RegisterDateHandlers(Dispatcher& d) {
    d.Register(u"QXWU DT"_s, Access::AppContext, DateOfText);
}

} // namespace zevra::server
