#pragma once

// What every program of the system answers to --version.

#include <QString>

namespace zevra {

// The system's version, as the build was given it ("0.1").
QString ZevraVersion();

// "<program> (Zevra) <version>" and a line break.
QString VersionText(const QString& program);

} // namespace zevra
