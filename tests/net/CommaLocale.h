#pragma once

// Puts the process into a German number locale, where the decimal separator is a comma: Qt's
// default locale, and the C library's LC_NUMERIC (what printf and friends read). A machine
// without a compiled German locale gets one built into a temporary folder with localedef (the
// C library looks there through LOCPATH).

#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <clocale>
#include <cstdio>
#include <memory>

namespace zevra::testing {

// True when the C library formats 0.5 as "0,5" afterwards; `why` says what failed otherwise.
// Qt's default locale is German either way.
inline bool UseCommaNumberLocale(QString* why) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const auto commaNow = [] {
        char text[16];
        std::snprintf(text, sizeof text, "%g", 0.5);
        return QString::fromLatin1(text) == QLatin1String("0,5");
    };
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "nl_NL.UTF-8"})
        if (std::setlocale(LC_NUMERIC, name) != nullptr && commaNow())
            return true;

    static std::unique_ptr<QTemporaryDir> folder;
    const QString localedef = QStandardPaths::findExecutable(QStringLiteral("localedef"));
    if (localedef.isEmpty()) {
        *why = QStringLiteral("no German locale and no localedef");
        return false;
    }
    folder = std::make_unique<QTemporaryDir>();
    QProcess build;
    build.start(localedef, {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                            QStringLiteral("UTF-8"), folder->filePath(QStringLiteral("de_DE.UTF-8"))});
    if (!build.waitForFinished(60000) || build.exitCode() != 0) {
        *why = QStringLiteral("localedef could not build de_DE: ") +
               QString::fromLocal8Bit(build.readAllStandardError());
        return false;
    }
    qputenv("LOCPATH", folder->path().toLocal8Bit());
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr && commaNow())
        return true;
    *why = QStringLiteral("the built de_DE locale did not load");
    return false;
}

} // namespace zevra::testing
