// The delay the user feels: from the simulated modem's last caller-ID line to the popup showing
// the caller's name, with Quordesk in this process and the real line service as its child.
// Times are CLOCK_MONOTONIC, as the simulator logs them.
//
//   bench_desk_popup [calls]     (100 by default)

#include "bench/BenchSupport.h"
#include "controls/channel/UnixChannelFactory.h"
#include "desktop/host/DeskApp.h"
#include "desktop/host/ProcessLineLauncher.h"
#include "desktop/host/ServiceManager.h"
#include "desktop/host/ServiceProxy.h"
#include "desktop/host/StartupProbe.h"
#include "desktop/journal/FrmMain.h"
#include "desktop/journal/PresetMessageBoxes.h"
#include "desktop/notify/FrmMessenger.h"
#include "desktop/notify/RecordingNotifier.h"
#include "shared/common/Clock.h"
#include "tests/e2e/LineRig.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <cstdio>
#include <ctime>
#include <vector>

using namespace quorvel;

namespace {

// Reports a playback device and a speech engine as present, so the desk's startup checks pass on a
// machine without audio hardware.
class ReadyProbe final : public StartupProbe {
public:
    QString firstPlaybackDevice() override { return QStringLiteral("null"); }
    bool speechEngineInstalled() override { return true; }
};

// Uses the same clock as the simulator's log, so popup times and log times can be subtracted
// directly.
double monotonicSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Any argument below 1, or one that atoi cannot read, still runs one call.
    const int calls = argc > 1 ? std::max(1, atoi(argv[1])) : 100;

    test::LineRig rig;
    rig.setting(QString(), QStringLiteral("FirstStartDone"), QStringLiteral("1"));
    rig.setting("Events\\TabInCommingCall", "chkICViewCD", "1");
    rig.setting("Events\\TabInCommingCall", "cmbCallDisplayStyleIncomming", "0");
    // Sets the audio folder under the rig's runtime folder before the line service is started, so
    // the service can pick it up.
    qputenv("QUORVEL_AUDIO_DIR", QFile::encodeName(rig.temp().runtime() + "/audio"));
    if (!rig.startSimulator()) {
        std::fprintf(stderr, "cannot start the simulated modem\n");
        return 1;
    }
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
    bool status = false;
    // Latches true on the first status of 0 and stays true afterwards.
    QObject::connect(&desk.proxy(), &ServiceProxy::lineStatusReported,
                     [&](int s, bool) { status = status || s == 0; });
    desk.start({});
    // Waits up to 60 s for both the main window and a status of 0.
    if (!QTest::qWaitFor([&] { return desk.mainWindow() && status; }, 60000)) {
        std::fprintf(stderr, "Quordesk did not come up with the line open\n");
        return 1;
    }
    FrmMessenger *popup = desk.popup();
    auto *name = popup ? popup->findChild<QLabel *>("popupCallerName") : nullptr;
    if (!name) {
        std::fprintf(stderr, "no popup\n");
        return 1;
    }

    std::vector<double> shownAt;
    for (int c = 0; c < calls; ++c) {
        const QString caller = QStringLiteral("CALLER %1").arg(c);
        // For c=7 the script is "ring", "cid 5550007 CALLER 7", "ring", "hangup" and "wait 0.3";
        // the padding keeps each number at seven digits up to call 999.
        rig.script({ "ring", QStringLiteral("cid 5550%1 %2").arg(c, 3, 10, QChar('0')).arg(caller),
                     "ring", "hangup", "wait 0.3" });
        // The label is polled as the event loop turns; each turn is far shorter than the
        // delays measured.
        double at = 0;
        (void)QTest::qWaitFor(
            [&] {
                // Both the caller's name and a visible popup are required, and `at` is set only
                // once because the wait ends as soon as it is nonzero.
                if (name->text() == caller && popup->isVisible())
                    at = monotonicSeconds();
                return at > 0;
            },
            20000);
        if (at == 0) {
            std::fprintf(stderr, "call %d never reached the popup\n", c + 1);
            return 1;
        }
        shownAt.push_back(at);
        // Waiting for the call's record keeps the next call from starting early, so each call's
        // caller-ID lines form a separate group in the log.
        if (!rig.waitRecords(c + 1, 20000)) {
            std::fprintf(stderr, "call %d was not recorded\n", c + 1);
            return 1;
        }
    }

    // Each call's last caller-ID line in the simulator's log.
    std::vector<double> cidAt;
    // Caller-ID lines sent within 0.5 s of the previous one belong to the same call, and only the
    // last one's time is kept. For example, NMBR at 10.00 and NAME at 10.02 give one entry of
    // 10.02, while a line at 11.50 starts the next call.
    double last = -1;
    for (const test::SimEvent &e : rig.simLog()) {
        if (e.dir == QLatin1String("tx")
            && (e.text.startsWith(QLatin1String("NMBR"))
                || e.text.startsWith(QLatin1String("NAME")))) {
            if (last < 0 || e.t - last > 0.5)
                cidAt.push_back(e.t);
            else
                cidAt.back() = e.t;
            last = e.t;
        }
    }
    std::vector<double> ms;
    // Popup times and caller-ID groups are paired by position, and if the counts differ the
    // shorter list sets how many delays there are.
    for (size_t i = 0; i < std::min(cidAt.size(), shownAt.size()); ++i)
        ms.push_back((shownAt[i] - cidAt[i]) * 1000);
    // The 1.0 percentile is the largest delay.
    std::printf("{\"bench\":\"caller_id_to_popup\",\"calls\":%zu,\"median_ms\":%.2f,"
                "\"p99_ms\":%.2f,\"max_ms\":%.2f}\n",
                ms.size(), bench::percentile(ms, 0.5), bench::percentile(ms, 0.99),
                bench::percentile(ms, 1.0));
    // Closes the desk and then waits up to 20 s for the line service child to exit; a timeout is
    // only reported, and the program still exits with 0.
    desk.mainWindow()->exitApp();
    if (!QTest::qWaitFor([&] { return !launcher.isRunning(); }, 20000))
        std::fprintf(stderr, "the line service did not end\n");
    return 0;
}
