// From a caller-ID message sent on 409 over the real sockets until the desktop has raised its
// notification: prints the median and the 99th percentile over many calls. The service's side
// is a copy of this program started with --sender: it sends each line it reads on stdin, so
// the figure includes one pipe hop besides the socket.

#include "controls/channel/UnixChannelFactory.h"
#include "desktop/host/LineLauncher.h"
#include "desktop/host/ServiceManager.h"
#include "desktop/host/ServiceProxy.h"
#include "desktop/notify/RecordingNotifier.h"
#include "shared/channel/ChannelMessage.h"
#include "shared/common/Clock.h"
#include "shared/common/DataHome.h"
#include "shared/translation/TranslationTable.h"
#include "tests/support/TempHome.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSocketNotifier>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

using namespace quorvel;

namespace {
// Starts nothing: the benchmark plays the service itself.
class NoLauncher final : public LineLauncher {
public:
    bool start(const QStringList &) override { return true; }
    bool isRunning() const override { return false; }
    void terminate(int) override { }
};
} // namespace

int runSender()
{
    UnixChannelFactory channels;
    auto out = channels.create();
    QSocketNotifier input(0, QSocketNotifier::Read);
    QByteArray buffer;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char chunk[4096];
        const ssize_t n = ::read(0, chunk, sizeof chunk);
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        buffer.append(chunk, n);
        int nl;
        while ((nl = buffer.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(buffer.left(nl));
            buffer.remove(0, nl + 1);
            if (out->openChannel(ChannelNo::CallerId))
                out->sendText(line.split('|').join(QStringLiteral("\r\n")));
        }
    });
    return QCoreApplication::exec();
}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc > 1 && QByteArray(argv[1]) == "--sender") {
        QCoreApplication app(argc, argv);
        return runSender();
    }
    QApplication app(argc, argv);
    const int calls = argc > 1 ? std::max(10, atoi(argv[1])) : 2000;

    test::TempHome tmp;
    DataHome home(tmp.home());
    home.ensure();
    RegistryRoutines settings(home.settingsFile());
    settings.setSubkey("Events\\TabInCommingCall");
    settings.setRegistryValue("chkICViewCD", "1");
    settings.setRegistryValue("cmbCallDisplayStyleIncomming", "1");
    TranslationTable texts;
    texts.loadLanguageFile(home.path("Trans/eng.txt"));

    UnixChannelFactory channels;
    NoLauncher launcher;
    NoServiceManager manager;
    RecordingNotifier notifier;
    SystemClock clock;
    ServiceProxy proxy(channels, launcher, manager, notifier, clock, texts, settings);
    proxy.load(true);

    QProcess sender;
    sender.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sender.start(QCoreApplication::applicationFilePath(), { "--sender" });
    if (!sender.waitForStarted(5000)) {
        std::fprintf(stderr, "cannot start the sender\n");
        return 1;
    }
    std::vector<double> us;
    us.reserve(size_t(calls));
    QElapsedTimer timer;
    for (int i = 0; i < calls; ++i) {
        const qsizetype before = notifier.balloons().size();
        const QByteArray line = "Tapi_CID|0|CALLER " + QByteArray::number(i) + "|555"
            + QByteArray::number(i) + "|Contact||||\n";
        timer.start();
        sender.write(line);
        while (notifier.balloons().size() == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        us.push_back(double(timer.nsecsElapsed()) / 1000.0);
        // End the call so the next message is a call of its own.
        proxy.handle(ChannelNo::Idle, ChannelMessage::join({ "Tapi_Idle", "0", "0" }));
    }
    sender.closeWriteChannel();
    sender.waitForFinished(5000);
    std::sort(us.begin(), us.end());
    const double median = us[us.size() / 2];
    const double p99 = us[std::min(us.size() - 1, size_t(double(us.size()) * 0.99))];
    std::printf("{\"bench\":\"desk_409_to_notification\",\"calls\":%d,\"median_us\":%.1f,"
                "\"p99_us\":%.1f,\"max_us\":%.1f}\n",
                calls, median, p99, us.back());
    return 0;
}
