/*
 * Decides how the program starts from the command line, the stored run-as setting and systemd's
 * environment; ServiceHost joins the arguments with commandLineText, then passes its result and
 * both environment probes to decideRunMode.
 */
#include "service/host/RunMode.h"

namespace quorvel {

QString commandLineText(const QStringList &arguments)
{
    return arguments.mid(1).join(' ');
}

RunMode decideRunMode(const QString &commandLine, const std::optional<QString> &chkRunAsProc,
                      bool bySystemd, bool awaitsReady)
{
    if (awaitsReady)
        return RunMode::Service;
    const bool fromDesktop = commandLine == QLatin1String("-gc");
    // A stored "0" ends any start except the desktop's exact "-gc"; so "-gc" with "0" falls
    // through to Process, as does an absent setting.
    if (chkRunAsProc && *chkRunAsProc == QLatin1String("0") && !fromDesktop)
        return RunMode::Exit;
    if (chkRunAsProc && *chkRunAsProc == QLatin1String("1"))
        return bySystemd ? RunMode::Service : RunMode::NotAService;
    return RunMode::Process;
}

bool startedBySystemd()
{
    return qEnvironmentVariableIsSet("NOTIFY_SOCKET") || qEnvironmentVariableIsSet("INVOCATION_ID");
}

bool awaitsReadyNotification()
{
    return !qEnvironmentVariableIsEmpty("NOTIFY_SOCKET");
}

} // namespace quorvel
