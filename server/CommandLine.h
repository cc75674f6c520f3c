#pragma once

// The command line of zevra-server.

#include "ServerConfig.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace zevra::server {

// "--generate persons=N,patients=N,orders=N[,seed=S]".
struct GenerateCounts {
    qint64 persons = 0;
    qint64 patients = 0;
    qint64 orders = 0;
    quint64 seed = 1;
};

struct CommandLine {
    ServerConfig config;
    bool demo = false;
    std::optional<GenerateCounts> generate;
    QString introFile; // --intro; read by the caller into config.introText
    bool help = false;
    bool version = false; // --version
    QString error;        // not empty: a usage error (exit 64)
};

// `arguments` without the program name. Options take their value as the next argument or after
// "=" ("--port 0", "--port=0").
CommandLine ParseCommandLine(const QStringList& arguments);

// Reads "persons=N,patients=N,orders=N[,seed=S]"; nullopt when it is not that.
std::optional<GenerateCounts> ParseGenerateCounts(const QString& text);

QString UsageText();

} // namespace zevra::server
