// The line service while it takes voice messages, against the simulated modem:
//  - CPU of quorline while a 20-second message is recorded (user + system time from
//    /proc/<pid>/stat over the wall time of the message), in percent of one core; goal < 5 %;
//  - the delay from the caller's last sound to the call's end being reported on channel 410
//    (the record is written just before): once for a caller who hangs up after speaking (from
//    the modem's busy report), once for one who just stops talking (the modem's silence time
//    of about five seconds is part of that delay).
// Times are CLOCK_MONOTONIC from the simulator's log and quorvel-chan's output.
//
// Runs the real programs from the build's bin folder; QUORVEL_DATA_DIR should point at data/.
#include "tests/e2e/LineRig.cpp" // the rig of the end-to-end tests, built into this program

#include "bench/BenchSupport.h"

#include <QFile>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <unistd.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

QByteArray speech(double seconds)
{
    QByteArray pcm;
    const int n = int(8000 * seconds);
    double phase = 0;
    for (int i = 0; i < n; ++i) {
        const double t = i / 8000.0;
        phase += 2 * M_PI * (300 + 150 * std::sin(2 * M_PI * 0.8 * t)) / 8000;
        qint16 s = qint16(12000 * (0.55 + 0.35 * std::sin(2 * M_PI * 4 * t)) * std::sin(phase));
        if (std::abs(s) < 700)
            s = s < 0 ? -700 : 700;
        pcm.append(reinterpret_cast<const char *>(&s), 2);
    }
    return pcm;
}

// utime + stime of a process, in seconds.
double cpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // Fields after the command name in parentheses: state is field 3, utime 14, stime 15.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

double monotonicNow()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// When the simulator logged an event whose text starts with `prefix`, from position `from`.
double simTime(LineRig &rig, const QString &dir, const QString &prefix, double after)
{
    for (const SimEvent &e : rig.simLog())
        if (e.t > after && e.dir == dir && e.text.startsWith(prefix))
            return e.t;
    return -1;
}

double idleTime(LineRig &rig, int nth)
{
    int seen = 0;
    for (const ChanMessage &m : rig.messages())
        if (m.channel == 410 && m.fields.value(0) == QLatin1String("Tapi_Idle") && ++seen == nth)
            return m.t;
    return -1;
}

void BM_RecordingMessages(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        LineRig rig;
        rig.answeringDefaults(1, "Short");
        rig.writeGreeting("Short", 300, 700);
        const QString longVoice = rig.writeCallerVoice("long", speech(20.0));
        const QString shortVoice = rig.writeCallerVoice("short", speech(3.0));
        if (!rig.start()) {
            state.SkipWithError("the service did not open the line");
            return;
        }
        state.ResumeTiming();

        // 1: twenty seconds of voice, CPU measured over them; the caller then hangs up.
        rig.script({ "ring", "cid 5550001 FIRST", "ringing 4" });
        if (!rig.waitFor(407, "RecMessage|0", 20000)) {
            state.SkipWithError("no recording started");
            return;
        }
        rig.script({ "voice " + longVoice });
        const double cpu0 = cpuSeconds(rig.servicePid());
        const double wall0 = monotonicNow();
        QTest::qWait(20000);
        const double cpu1 = cpuSeconds(rig.servicePid());
        const double wall1 = monotonicNow();
        rig.script({ "hangup" });
        if (!rig.waitCalls(1, 20000)) {
            state.SkipWithError("the first call was not recorded");
            return;
        }
        const double busy = simTime(rig, "tx", "DLE b", 0);
        const double hangUpDelayMs = (idleTime(rig, 1) - busy) * 1000;

        // 2: three seconds of voice, then the caller says nothing until the modem's silence
        // report ends the message.
        rig.script({ "wait 1", "ring", "cid 5550002 SECOND", "ringing 4" });
        if (!rig.waitFor(407, "RecMessage|0", 20000)
            || !QTest::qWaitFor([&] { return rig.texts(407).count("RecMessage|0") == 2; }, 20000)) {
            state.SkipWithError("no second recording");
            return;
        }
        const double queued = monotonicNow();
        rig.script({ "voice " + shortVoice });
        if (!rig.waitCalls(2, 30000)) {
            state.SkipWithError("the second call was not recorded");
            return;
        }
        const double voiceAt = simTime(rig, "event", "caller voice", queued);
        const double silenceDelayMs = (idleTime(rig, 2) - (voiceAt + 3.0)) * 1000;
        state.PauseTiming();

        const double cpuPercent = (cpu1 - cpu0) / (wall1 - wall0) * 100;
        state.counters["service_cpu_percent"] = cpuPercent;
        state.counters["hangup_to_record_ms"] = hangUpDelayMs;
        state.counters["last_sound_to_record_silence_ms"] = silenceDelayMs;
        std::printf("service CPU while recording: %.2f %% of one core (goal < 5 %%)\n", cpuPercent);
        std::printf("caller's last sound -> record written: %.0f ms after a hang-up (busy "
                    "report), %.0f ms when the caller just stops (modem silence time included)\n",
                    hangUpDelayMs, silenceDelayMs);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RecordingMessages)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

QUORVEL_BENCHMARK_MAIN()
