// The voice-modem driver's share of the caller-ID path: from the modem writing the last
// caller-ID line on its tty to the driver reporting the caller, on a pseudo-terminal with a
// scripted modem on the far side. Also the playback pacing arithmetic.
#include "controls/modem/LinePlayback.h"
#include "controls/modem/VoiceModemTelephony.h"

#include "bench/BenchSupport.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace quorvel;

namespace {

// A class 8 modem that answers every command at once.
class ScriptedModem {
public:
    ScriptedModem()
    {
        char name[256] = {};
        if (openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
            return;
        termios t {};
        tcgetattr(m_slave, &t);
        cfmakeraw(&t);
        tcsetattr(m_slave, TCSANOW, &t);
        // The driver opens the tty itself and refuses one this program holds already.
        ::close(m_slave);
        m_path = QString::fromLocal8Bit(name);
        m_thread = std::thread([this] { serve(); });
    }
    ~ScriptedModem()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_master);
    }
    QString path() const { return m_path; }
    void say(const QByteArray &bytes) { (void)!::write(m_master, bytes.constData(), bytes.size()); }

private:
    static QByteArray answer(const QByteArray &command)
    {
        const QByteArray c = command.trimmed().toUpper();
        const QByteArray ok = "\r\nOK\r\n";
        if (c == "AT+FMI?")
            return "\r\nACME\r\n" + ok;
        if (c == "AT+FMM?")
            return "\r\nVOICE 56K\r\n" + ok;
        if (c == "AT+FCLASS=?")
            return "\r\n0,1,8\r\n" + ok;
        if (c == "AT+VSM=?")
            return "\r\n130,\"8-BIT ULAW\",8,0,(8000),(0),(0)\r\n" + ok;
        if (c == "ATA")
            return "\r\nVCON\r\n";
        return ok;
    }
    void serve()
    {
        QByteArray line;
        while (!m_stop) {
            fd_set fds;
            FD_ZERO(&fds);
            FD_SET(m_master, &fds);
            timeval tv { 0, 20000 };
            if (select(m_master + 1, &fds, nullptr, nullptr, &tv) <= 0)
                continue;
            char buf[512];
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n <= 0) {
                usleep(5000); // nobody has the tty open yet
                continue;
            }
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] != '\r') {
                    line.append(buf[i]);
                    continue;
                }
                if (line.trimmed().startsWith("AT"))
                    say(answer(line));
                line.clear();
            }
        }
    }

    int m_master = -1;
    int m_slave = -1; // closed once set up
    QString m_path;
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

bool waitFor(const std::function<bool()> &done, int boundMs)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < boundMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    return done();
}

void BM_CallerIdLineToReport(benchmark::State &state)
{
    QTemporaryDir dir;
    ScriptedModem modem;
    VoiceModemConfig config;
    config.ports = { modem.path() };
    config.lockDirectory = dir.path();
    config.ringTimeoutMs = 300; // long enough for a loaded machine, short for many calls
    config.commandTimeoutMs = 1000;
    SystemClock systemClock;
    VoiceModemTelephony line(systemClock, config);
    const int opened = line.initialize() != 0
        ? -1
        : line.lineOpen(Telephony::kPrivilegeOwner, Telephony::kMediaService);
    if (opened != 0) {
        state.SkipWithError(
            ("the line did not open on the pty: " + line.errorText(opened)).toStdString().c_str());
        return;
    }
    bool reported = false;
    bool idle = false;
    QElapsedTimer clock;
    qint64 reportedNs = 0;
    QObject::connect(&line, &Telephony::callerID, [&] {
        reportedNs = clock.nsecsElapsed();
        reported = true;
    });
    QObject::connect(&line, &Telephony::idle, [&] { idle = true; });
    for (auto _ : state) {
        reported = idle = false;
        modem.say("\r\nRING\r\n\r\nDATE = 1211\r\nTIME = 0930\r\nNMBR = 555-1234\r\n");
        waitFor([&] { return false; }, 5); // the ring and the first lines are in
        clock.start();
        modem.say("NAME = JOHN SMITH\r\n");
        if (!waitFor([&] { return reported; }, 2000)) {
            state.SkipWithError("no caller ID reported");
            return;
        }
        state.SetIterationTime(static_cast<double>(reportedNs) / 1e9);
        waitFor([&] { return idle; }, 2000); // the caller gives up; the next call starts clean
    }
}
BENCHMARK(BM_CallerIdLineToReport)->UseManualTime()->Iterations(50)->Unit(benchmark::kMicrosecond);

void BM_PlaybackPace(benchmark::State &state)
{
    qint64 now = 0;
    qint64 sent = 0;
    for (auto _ : state) {
        now += 20;
        const LinePlayback::Pace p = LinePlayback::pace(now, 0, sent, 80000, 0, 300);
        sent += p.samples;
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_PlaybackPace);

} // namespace

QUORVEL_BENCHMARK_MAIN()
