#include "signon/TokenTransportLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#ifndef ZEVRA_MODULE_INSTALL_DIR
#define ZEVRA_MODULE_INSTALL_DIR ""
#endif
#ifndef ZEVRA_MODULE_RELATIVE_DIR
#define ZEVRA_MODULE_RELATIVE_DIR ""
#endif
#ifndef ZEVRA_MODULE_BUILD_DIR
#define ZEVRA_MODULE_BUILD_DIR ""
#endif
#ifndef ZEVRA_BUILD_TREE_DIR
#define ZEVRA_BUILD_TREE_DIR ""
#endif

namespace zevra {

namespace {

QString ModuleFileName() {
    return QString::fromLatin1(TokenTransportModuleName) + QStringLiteral(".so");
}

} // namespace

QStringList TokenTransportFolders() {
    const QString chosen = qEnvironmentVariable("ZEVRA_MODULE_DIR");
    if (!chosen.isEmpty())
        return {chosen};
    QStringList folders;
    const QString programFolder =
        QCoreApplication::instance() != nullptr ? QCoreApplication::applicationDirPath() : QString();
    if (!programFolder.isEmpty()) {
        folders << programFolder;
        folders << QDir::cleanPath(programFolder + QStringLiteral("/../") +
                                   QStringLiteral(ZEVRA_MODULE_RELATIVE_DIR));
    }
    const QString installed = QStringLiteral(ZEVRA_MODULE_INSTALL_DIR);
    if (!installed.isEmpty() && !folders.contains(installed))
        folders << installed;
    // The build tree's folder only for a program that runs from the build tree: an installed
    // program never loads code from wherever its build once was (a folder anybody might make).
    const QString buildTree = QStringLiteral(ZEVRA_BUILD_TREE_DIR);
    if (!buildTree.isEmpty() && programFolder.startsWith(QDir::cleanPath(buildTree) + u'/'))
        folders << QStringLiteral(ZEVRA_MODULE_BUILD_DIR);
    return folders;
}

TokenTransport* LoadTokenTransport(QString& problem) {
    const QStringList folders = TokenTransportFolders();
    QString path;
    for (const QString& folder : folders) {
        const QString candidate = QDir(folder).filePath(ModuleFileName());
        if (QFileInfo::exists(candidate)) {
            path = candidate;
            break;
        }
    }
    if (path.isEmpty()) {
        problem = QStringLiteral("the module %1 cannot be loaded: it is in none of %2")
                      .arg(ModuleFileName(), folders.join(QStringLiteral(", ")));
        return nullptr;
    }
    // Loaded once for the process: QLibrary counts the loads of one file and this one is never
    // unloaded, so the transport the module returns stays valid.
    QLibrary module(path);
    const auto factory = reinterpret_cast<TokenTransportFactory>(module.resolve(TokenTransportFactorySymbol));
    TokenTransport* transport = factory != nullptr ? factory() : nullptr;
    if (transport == nullptr) {
        problem = QStringLiteral("the module %1 cannot be loaded: %2").arg(path, module.errorString());
        return nullptr;
    }
    return transport;
}

} // namespace zevra
