// Quordesk's start, in this process as the program runs it (DeskApp with the real channels and
// the real line service as its child, on the simulated modem): from the start until the main
// window is shown and the service's first "LineStatus" has arrived, over several starts; then
// the CPU time and resident memory of this process while Quordesk sits idle (30 s by default).
//
//   bench_desk_start [starts] [idle seconds]

#include "controls/channel/UnixChannelFactory.h"
#include "desktop/host/DeskApp.h"
#include "desktop/host/ProcessLineLauncher.h"
#include "desktop/host/ServiceManager.h"
#include "desktop/host/ServiceProxy.h"
#include "desktop/host/StartupProbe.h"
#include "desktop/journal/FrmMain.h"
#include "desktop/journal/PresetMessageBoxes.h"
#include "desktop/notify/RecordingNotifier.h"
#include "shared/common/Clock.h"
#include "tests/e2e/LineRig.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

using namespace quorvel;

namespace {

class ReadyProbe final : public StartupProbe {
public:
    QString firstPlaybackDevice() override { return QStringLiteral("null"); }
    bool speechEngineInstalled() override { return true; }
};

// utime + stime of this process in clock ticks, and its resident set in KiB.
void sample(long long *ticks, long long *rssKb)
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    stat.open(QIODevice::ReadOnly);
    const QByteArray s = stat.readAll();
    // The command name in parentheses may hold spaces, so fields are split from two bytes past the
    // last ')'. That makes the state index 0, which puts utime (field 14) and stime (field 15) at
    // indices 11 and 12.
    const QList<QByteArray> f = s.mid(s.lastIndexOf(')') + 2).split(' ');
    *ticks = f.size() > 12 ? f.at(11).toLongLong() + f.at(12).toLongLong() : 0;
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    // A line such as "VmRSS:   12345 kB" yields 12345 once the six-character label is cut and the
    // text trimmed. With no such line, *rssKb keeps what the caller put there.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            *rssKb = line.mid(6).trimmed().split(' ').first().toLongLong();
}

} // namespace

int main(int argc, char **argv)
{
    // The platform is chosen when QApplication is constructed, so this must be set first;
    // offscreen lets the main window become visible with no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // atoi gives 0 for text that is not a number, and std::max turns that, zero or a negative
    // count into 1.
    const int starts = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const int idleSeconds = argc > 2 ? std::max(1, atoi(argv[2])) : 30;

    test::LineRig rig;
    rig.setting(QString(), QStringLiteral("FirstStartDone"), QStringLiteral("1"));
    qputenv("QUORVEL_AUDIO_DIR", QFile::encodeName(rig.temp().runtime() + "/audio"));
    // One simulated modem serves every start in the loop below.
    if (!rig.startSimulator()) {
        std::fprintf(stderr, "cannot start the simulated modem\n");
        return 1;
    }

    std::vector<double> ms;
    for (int i = 0; i < starts; ++i) {
        // Every collaborator and the DeskApp are built fresh inside the loop and destroyed at its
        // end, so each timed start begins from nothing.
        UnixChannelFactory channels;
        ProcessLineLauncher launcher(test::binPath(QStringLiteral("quorline")));
        NoServiceManager manager;
        RecordingNotifier notifier(false);
        ReadyProbe probe;
        SystemClock clock;
        PresetMessageBoxes boxes;
        boxes.checkAnswer = true;
        DeskApp desk({ rig.home(), channels, launcher, manager, notifier, probe, clock, boxes,
                       rig.temp().runtime() + "/quordesk.lock" });
        bool shown = false;
        bool status = false;
        bool quit = false;
        QObject::connect(&desk, &DeskApp::mainWindowReady,
                         [&] { shown = desk.mainWindow() && desk.mainWindow()->isVisible(); });
        QObject::connect(&desk.proxy(), &ServiceProxy::lineStatusReported,
                         [&](int, bool) { status = true; });
        QObject::connect(&desk, &DeskApp::quitRequested, [&](int) { quit = true; });
        QElapsedTimer timer;
        timer.start();
        desk.start({});
        // Timing stops only once both flags are set, whichever comes last; after 60 s the program
        // gives up with exit code 1.
        if (!QTest::qWaitFor([&] { return shown && status; }, 60000)) {
            std::fprintf(stderr, "Quordesk did not come up\n");
            return 1;
        }
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);

        // Idle cost is measured once, after the last start, while its window is still up.
        if (i + 1 == starts) {
            QTest::qWait(2000); // let the start settle
            long long t0 = 0, t1 = 0, rss0 = 0, rss1 = 0;
            sample(&t0, &rss0);
            QElapsedTimer idle;
            idle.start();
            QTest::qWait(idleSeconds * 1000);
            sample(&t1, &rss1);
            // Clock ticks divided by ticks per second give CPU seconds. For example, 30 ticks at
            // 100 Hz over 30 s of wall time is 0.3 s, which prints as 1 % of one core.
            const double cpu = double(t1 - t0) / double(sysconf(_SC_CLK_TCK));
            const double wall = double(idle.elapsed()) / 1000.0;
            std::printf("{\"bench\":\"desk_idle\",\"seconds\":%.1f,\"cpu_percent\":%.3f,"
                        "\"rss_kb\":%lld}\n",
                        wall, 100.0 * cpu / wall, rss1);
        }
        // Waits for quitRequested before this iteration's objects are destroyed; a timeout only
        // warns and the loop goes on.
        desk.mainWindow()->exitApp();
        if (!QTest::qWaitFor([&] { return quit; }, 20000))
            std::fprintf(stderr, "Quordesk did not end within 20 s\n");
    }
    // After sorting, ms[size/2] is the median, or the upper middle value for an even count: with 4
    // starts it is index 2. ms is never empty, because each pass pushes a value or returns.
    std::sort(ms.begin(), ms.end());
    std::printf("{\"bench\":\"desk_start_to_line_status\",\"starts\":%d,\"median_ms\":%.1f,"
                "\"min_ms\":%.1f,\"max_ms\":%.1f}\n",
                starts, ms[ms.size() / 2], ms.front(), ms.back());
    return 0;
}
