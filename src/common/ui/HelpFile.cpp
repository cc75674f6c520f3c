/*
 * Keeps one current help file name for the whole program and opens help through a replaceable
 * viewer. A request goes from ShowHelpTopic to OpenHelpFile, which checks the file, makes its path
 * absolute and only then calls the viewer. THelpFileSwitch objects share that single name, so
 * nested ones must end in the reverse order of their creation.
 */
#include "common/ui/HelpFile.h"

#include "common/Registry.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>
#include <QVariant>

#include <utility>

namespace zevra {

namespace {

void openWithDesktop(const QString& localPath, int) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(localPath));
}

// The application object's property that holds its help file name.
constexpr const char* HelpFileProperty = "helpFile";

QString& helpFileWithoutApplication() {
    static QString helpFile;
    return helpFile;
}

HelpViewer& viewerSlot() {
    static HelpViewer viewer;
    return viewer;
}

} // namespace

QString BrokerRegistryKey() {
    return QStringLiteral("Software\\Zevra\\Broker");
}

QString BrokerHelpFile() {
    return ReadRegistryText(RegistryRoot::LocalMachine, BrokerRegistryKey(), QStringLiteral("BrokerDr")) +
           QStringLiteral("\\dovrin.hlp");
}

QString ApplicationHelpFileName() {
    // A name set before the application object exists stays in the static string and is not seen
    // here once the object is there.
    if (const QCoreApplication* application = QCoreApplication::instance())
        return application->property(HelpFileProperty).toString();
    return helpFileWithoutApplication();
}

void SetApplicationHelpFileName(const QString& helpFile) {
    if (QCoreApplication* application = QCoreApplication::instance())
        application->setProperty(HelpFileProperty, helpFile);
    else
        helpFileWithoutApplication() = helpFile;
}

// FOrigHelp is filled in the initializer list because the body overwrites the name it has to save.
THelpFileSwitch::THelpFileSwitch(const QString& helpFile) : FOrigHelp(ApplicationHelpFileName()) {
    SetApplicationHelpFileName(helpFile);
}

THelpFileSwitch::~THelpFileSwitch() {
    SetApplicationHelpFileName(FOrigHelp);
}

QString LocalHelpPath(const QString& helpFile) {
#ifdef Q_OS_WIN
    return helpFile;
#else
    QString path = helpFile;
    // A backslash is an ordinary file name character here, so "help\dovrin.hlp" has to become
    // "help/dovrin.hlp" to name a file inside a directory.
    path.replace(u'\\', u'/');
    return path;
#endif
}

bool HelpFileExists(const QString& helpFile) {
    const QString path = LocalHelpPath(helpFile);
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.isFile() && info.isReadable();
}

HelpViewer SetHelpViewer(HelpViewer viewer) {
    return std::exchange(viewerSlot(), std::move(viewer));
}

bool OpenHelpFile(const QString& helpFile, int helpContext) {
    if (!HelpFileExists(helpFile))
        return false;
    const QString file = QFileInfo(LocalHelpPath(helpFile)).absoluteFilePath();
    // An empty std::function tests false; calling it would throw std::bad_function_call.
    if (const HelpViewer& viewer = viewerSlot())
        viewer(file, helpContext);
    else
        openWithDesktop(file, helpContext);
    return true;
}

bool ShowHelpTopic(int helpContext) {
    return OpenHelpFile(ApplicationHelpFileName(), helpContext);
}

} // namespace zevra
