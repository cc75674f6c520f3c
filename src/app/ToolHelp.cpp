/*
 * Builds the texts that main prints before it creates the application object, after which the
 * program ends with exit code 0. ToolInfoText scans the arguments and picks the text;
 * ToolUsageText holds the usage screen.
 */
#include "app/ToolHelp.h"

#include "platform/ProgramInfo.h"

namespace zevra {

std::optional<QString> ToolInfoText(const QStringList& arguments) {
    // Returning from inside the loop makes the earliest match win: --version --help gives the
    // version. The comparison is exact, so --HELP is not recognised, although the switches
    // themselves may be in any letter case.
    for (const QString& argument : arguments) {
        if (argument == u"--help" || argument == u"-h")
            return ToolUsageText();
        if (argument == u"--version")
            return VersionText(QStringLiteral("reassign-orders"));
    }
    // Tells main to go on and start the program.
    return std::nullopt;
}

// This list is kept by hand, so a change to a switch or its default has to be repeated here.
QString ToolUsageText() {
    return QStringLiteral(
        "usage: reassign-orders [S=host] [P=port] [DEBUG] [SHOWRPCS] [SSH|PLINK] [SSHPORT=n]\n"
        "                       [SSHUSER=name] [SSHPW=password] [SSHHIDE]\n"
        "\n"
        "Signs on to the clinical server and moves the outstanding orders of one provider's\n"
        "patients to other providers. Each switch is one argument, its name in any letter case;\n"
        "a later one overrides an earlier one.\n"
        "\n"
        "  S=host, SERVER=host   the server to connect to\n"
        "  P=port, PORT=port     its port (text that is not a number means 9200)\n"
        "  DEBUG                 connect the broker in debug mode\n"
        "  SHOWRPCS              send every remote call's name to the main window as a status text\n"
        "  SSH, PLINK            connect through an SSH tunnel made by ssh or plink (the first wins)\n"
        "  SSHPORT=n             the tunnel's local port (default: the server's port)\n"
        "  SSHUSER=name          the user on the SSH server (asked when missing)\n"
        "  SSHPW=password        plink's password: every user of the machine can read it; leave\n"
        "                        it out and type it when asked\n"
        "  SSHHIDE               start the SSH client hidden (it must not need to ask)\n"
        "  --help, -h            show this text\n"
        "  --version             show the version\n"
        "\n"
        "Without both S= and P= the server comes from the stored server list.\n");
}

} // namespace zevra
