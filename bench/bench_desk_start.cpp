// Quordesk as the user starts it: the program's start until its main window is up and the line
// service's first "LineStatus" has been handled (the proxy stores the line state in the
// settings file as it handles it, after the window is shown), over several starts; then the
// idle CPU time and resident memory of Quordesk over an idle period (30 s by default).
//
//   bench_desk_start [starts] [idle seconds]

#include "shared/settings/RegistryRoutines.h"
#include "tests/support/TempHome.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

using namespace quorvel;

namespace {

bool lineStatusStored(const QString &settingsFile)
{
    RegistryRoutines reg(settingsFile);
    reg.setSubkey(QStringLiteral("Properties\\TabLineStat"));
    return reg.getRegistryValue(QStringLiteral("cmbLineStat")).has_value();
}

void clearLineStatus(const QString &settingsFile)
{
    RegistryRoutines reg(settingsFile);
    reg.setSubkey(QStringLiteral("Properties\\TabLineStat"));
    reg.deleteValue(QStringLiteral("cmbLineStat"));
}

// utime + stime of a process in clock ticks, and its resident set in KiB.
bool sample(qint64 pid, long long *ticks, long long *rssKb)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray s = stat.readAll();
    const QList<QByteArray> f = s.mid(s.lastIndexOf(')') + 2).split(' ');
    if (f.size() < 13)
        return false;
    *ticks = f.at(11).toLongLong() + f.at(12).toLongLong();
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            *rssKb = line.mid(6).trimmed().split(' ').first().toLongLong();
    return true;
}

void stopDesk(QProcess &desk, const QString &program, const QProcessEnvironment &env)
{
    // As a second copy would: "-uia" asks the running one to end, and it ends its service.
    QProcess closer;
    closer.setProcessEnvironment(env);
    closer.start(program, { QStringLiteral("-uia") });
    closer.waitForFinished(15000);
    if (!desk.waitForFinished(15000)) {
        desk.terminate();
        desk.waitForFinished(5000);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int starts = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const int idleSeconds = argc > 2 ? std::max(1, atoi(argv[2])) : 30;
    const QString program = test::binPath(QStringLiteral("quordesk"));

    test::TempHome tmp;
    const QString settings = tmp.home() + QStringLiteral("/settings.ini");
    {
        RegistryRoutines reg(settings);
        reg.setSubkey(QString());
        reg.setRegistryValue(QStringLiteral("FirstStartDone"), QStringLiteral("1"));
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QUORVEL_AUDIO_DIR"), tmp.runtime());

    std::vector<double> ms;
    for (int i = 0; i < starts; ++i) {
        clearLineStatus(settings);
        QProcess desk;
        desk.setProcessEnvironment(env);
        desk.setProcessChannelMode(QProcess::ForwardedChannels);
        QElapsedTimer timer;
        timer.start();
        desk.start(program, {});
        bool ok = desk.waitForStarted(10000);
        while (ok && !lineStatusStored(settings)) {
            if (timer.elapsed() > 60000 || desk.state() == QProcess::NotRunning)
                ok = false;
            else
                QThread::msleep(2);
        }
        if (!ok) {
            std::fprintf(stderr, "quordesk did not come up\n");
            return 1;
        }
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);

        if (i + 1 == starts) {
            QThread::sleep(2); // let the start settle
            long long t0 = 0, t1 = 0, rss0 = 0, rss1 = 0;
            sample(desk.processId(), &t0, &rss0);
            QElapsedTimer idle;
            idle.start();
            long long peakRss = rss0;
            for (int s = 0; s < idleSeconds; ++s) {
                QThread::sleep(1);
                long long t = 0, r = 0;
                if (sample(desk.processId(), &t, &r))
                    peakRss = std::max(peakRss, r);
            }
            sample(desk.processId(), &t1, &rss1);
            const double cpuSeconds = double(t1 - t0) / double(sysconf(_SC_CLK_TCK));
            const double wall = double(idle.elapsed()) / 1000.0;
            std::printf("{\"bench\":\"desk_idle\",\"seconds\":%.1f,\"cpu_percent\":%.3f,"
                        "\"rss_kb\":%lld,\"peak_rss_kb\":%lld}\n",
                        wall, 100.0 * cpuSeconds / wall, rss1, peakRss);
        }
        stopDesk(desk, program, env);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("{\"bench\":\"desk_start_to_line_status\",\"starts\":%d,\"median_ms\":%.1f,"
                "\"min_ms\":%.1f,\"max_ms\":%.1f}\n",
                starts, ms[ms.size() / 2], ms.front(), ms.back());
    return 0;
}
