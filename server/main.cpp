// zevra-server: the reference clinical server.

#include "CommandLine.h"
#include "Database.h"
#include "Dispatcher.h"
#include "Server.h"
#include "ServerLog.h"
#include "StopSignals.h"
#include "platform/ProgramInfo.h"
#include "sts/IdentityDirectory.h"
#include "sts/TokenService.h"

#include <QFile>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <exception>

using namespace zevra::server;

namespace {

constexpr int ExitUsage = 64;   // a wrong command line
constexpr int ExitNoInput = 66; // the intro file cannot be read
constexpr int ExitFailure = 1;  // the database or the listening socket failed

void Print(std::FILE* to, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), to);
    std::fflush(to);
}

// The token issuer's key: ZEVRA_SERVER_TOKEN_KEY when set. Without it the store's own random
// key serves (kept in its key file, so issued tokens outlive a restart). Never printed.
QByteArray TokenKey() {
    return qgetenv("ZEVRA_SERVER_TOKEN_KEY");
}

// How a demo user gets the certificate the token service knows them by.
QString DemoCertificateHelp() {
    return QStringLiteral(
        "demo single sign-on: the token service knows demo1@zevra.example.org to demo4@zevra.example.org\n"
        "  (the four demo users); make one a certificate with the authority given to --sts-client-ca:\n"
        "  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout demo1.key \\\n"
        "      -out demo1.csr -subj /CN=demo1@zevra.example.org && chmod 600 demo1.key\n"
        "  openssl x509 -req -in demo1.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 30 -out demo1.crt\n"
        "  (scripts/demo --sso makes the authority, the certificates and the settings)");
}

// The token service of --sts-port, when asked for; its identity look-ups use a store connection
// of their own, opened at the first and used by one exchange at a time (the service sees to it).
std::unique_ptr<sts::TokenService> StartTokenService(const ServerConfig& config, const StoreKeys& keys) {
    if (config.stsPort < 0)
        return nullptr;
    std::shared_ptr<Database> store;
    auto lookup = [path = config.databasePath, keys,
                   store](const QString& commonName) mutable -> std::optional<sts::AssertionIdentity> {
        if (!store)
            store = Database::Open(path, keys);
        return sts::LookUpIdentity(*store, commonName);
    };
    auto service = std::make_unique<sts::TokenService>(
        sts::TokenServiceOptions{config.bindAddress, quint16(config.stsPort), config.stsCertificate,
                                 config.stsKey, config.stsClientAuthority},
        lookup);
    const quint16 port = service->Start();
    Print(stdout, QStringLiteral("zevra-server token service listening on %1 port %2\n")
                      .arg(config.bindAddress)
                      .arg(port));
    return service;
}

} // namespace

int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    CommandLine line = ParseCommandLine(arguments);
    if (!line.error.isEmpty()) {
        Print(stderr, QStringLiteral("zevra-server: %1\n\n%2").arg(line.error, UsageText()));
        return ExitUsage;
    }
    if (line.help) {
        Print(stdout, UsageText());
        return 0;
    }
    if (line.version) {
        Print(stdout, zevra::VersionText(QStringLiteral("zevra-server")));
        return 0;
    }
    ServerConfig& config = line.config;
    if (!line.introFile.isEmpty()) {
        QFile intro(line.introFile);
        if (!intro.open(QIODevice::ReadOnly)) {
            Print(stderr, QStringLiteral("zevra-server: cannot read the intro file %1: %2\n")
                              .arg(line.introFile, intro.errorString()));
            return ExitNoInput;
        }
        config.introText = QString::fromUtf8(intro.readAll());
    }
    config.tokenKey = TokenKey();

    StoreKeys keys;
    try {
        std::unique_ptr<Database> database = OpenDatabase(config);
        keys = database->Keys();
        if (line.demo || line.generate) {
            if (!IsEmpty(*database)) {
                LogLine(QStringLiteral("%1 already holds data; %2 ignored")
                            .arg(config.databasePath,
                                 line.demo ? QStringLiteral("--demo") : QStringLiteral("--generate")));
            } else if (line.demo) {
                FillDemoData(*database);
                LogLine(QStringLiteral("demo data written to %1").arg(config.databasePath));
            } else {
                const GenerateCounts& counts = *line.generate;
                GenerateData(*database,
                             GenerateSpec{counts.persons, counts.patients, counts.orders, counts.seed});
                LogLine(QStringLiteral("generated %1 persons, %2 patients, %3 orders in %4")
                            .arg(counts.persons)
                            .arg(counts.patients)
                            .arg(counts.orders)
                            .arg(config.databasePath));
            }
        }
    } catch (const std::exception& e) {
        Print(stderr, QStringLiteral("zevra-server: cannot prepare the database %1: %2\n")
                          .arg(config.databasePath, QString::fromUtf8(e.what())));
        return ExitFailure;
    }

    // A peer that goes away mid-reply must not end the process.
    std::signal(SIGPIPE, SIG_IGN);

    Dispatcher dispatcher;
    RegisterCoreHandlers(dispatcher, config);
    RegisterDataHandlers(dispatcher);

    const QString databasePath = config.databasePath;
    const int pageCacheMiB = config.pageCacheMiB;
    Server server(config, dispatcher, [databasePath, keys, pageCacheMiB] {
        return std::shared_ptr<Database>(
            Database::Open(databasePath, keys, std::chrono::seconds(10), pageCacheMiB));
    });
    // From here SIGINT and SIGTERM stop the server cleanly (before, they end the process at once,
    // which leaves an unfinished --demo or --generate transaction uncommitted). Declared after
    // the server, the watcher ends before the server does.
    StopSignals stopSignals([&server](int signal) {
        LogLine(QStringLiteral("stopping on signal %1").arg(signal));
        server.Stop();
    });
    std::unique_ptr<sts::TokenService> tokenService;
    try {
        tokenService = StartTokenService(config, keys);
        server.Listen();
    } catch (const std::exception& e) {
        Print(stderr, QStringLiteral("zevra-server: %1\n").arg(QString::fromUtf8(e.what())));
        return ExitFailure;
    }
    Print(stdout, server.ListeningLine() + u'\n');
    if (line.demo) {
        for (const QString& help : DemoCertificateHelp().split(u'\n'))
            LogLine(help);
    }
    if (config.faults)
        LogLine(QStringLiteral("test faults are on (\"ZZ FAULT\")"));

    server.Run();
    if (tokenService)
        tokenService->Stop();
    LogLine(QStringLiteral("stopped"));
    return 0;
}
