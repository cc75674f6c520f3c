/*
 * Builds the version text from ZEVRA_VERSION, a string literal fixed at compile time.
 */
#include "platform/ProgramInfo.h"

#include "ZevraVersion.h"

namespace zevra {

QString ZevraVersion() {
    return QStringLiteral(ZEVRA_VERSION);
}

QString VersionText(const QString& program) {
    return program + QStringLiteral(" (Zevra) ") + ZevraVersion() + u'\n';
}

} // namespace zevra
