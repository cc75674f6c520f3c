#pragma once

// Finds and loads the token transport module (signon/TokenTransport.h).

#include "signon/TokenTransport.h"

#include <QStringList>

namespace zevra {

// The folders searched for the module, in order: only ZEVRA_MODULE_DIR when that variable is set
// (to run the programs against another build of the module); else the running program's own
// folder, the installed private folder beside the program (<bindir>/../<libdir>/zevra), the
// installed private folder of the build's prefix, and the build tree's module folder for a
// program that runs from the build tree.
QStringList TokenTransportFolders();

// The module's transport, loaded on first use (and kept loaded); nullptr with `problem` naming
// the module and the loader's reason when it cannot be found or loaded.
TokenTransport* LoadTokenTransport(QString& problem);

} // namespace zevra
