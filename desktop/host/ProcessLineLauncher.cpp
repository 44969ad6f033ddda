#include "desktop/host/ProcessLineLauncher.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <csignal>
#include <sys/prctl.h>

namespace quorvel {

ProcessLineLauncher::ProcessLineLauncher(QString program, QObject *parent)
    : LineLauncher(parent)
    , m_program(std::move(program))
{
    // The service writes its own journal; its output would only interleave with ours.
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    // If the desktop dies without its exit (killed, crashed), the child must not keep the
    // modem: the kernel sends it SIGTERM, which the service handles as a stop.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    connect(&m_process, &QProcess::finished, this,
            [this](int code, QProcess::ExitStatus) { emit finished(code); });
}

ProcessLineLauncher::~ProcessLineLauncher()
{
    // Never leave a child holding the modem behind us.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(1000);
        }
    }
}

QString ProcessLineLauncher::besideThisProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/quorline");
}

bool ProcessLineLauncher::start(const QStringList &arguments)
{
    if (m_process.state() != QProcess::NotRunning)
        return true;
    m_process.start(m_program, arguments);
    return m_process.waitForStarted(5000);
}

bool ProcessLineLauncher::isRunning() const
{
    return m_process.state() != QProcess::NotRunning;
}

void ProcessLineLauncher::terminate(int graceMs)
{
    if (!isRunning())
        return;
    m_process.terminate();
    QPointer<ProcessLineLauncher> self(this);
    QTimer::singleShot(graceMs, this, [self] {
        if (self && self->isRunning())
            self->m_process.kill();
    });
}

} // namespace quorvel
