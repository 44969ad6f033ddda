// The serial caller-ID path: how fast the reader takes the modem's text apart, and how long it
// takes from the modem writing the second RING on the port to the line form hearing the caller.
#include "controls/modem/RecordingTelephony.h"
#include "service/host/FrmMain.h"
#include "service/serial/FrmCommControl.h"
#include "shared/modem/CommCidReader.h"

#include "bench/BenchSupport.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace quorvel;

namespace {

// One whole call as the modem sends it, each line framed by CR LF: a RING, the DATE/TIME/NMBR/NAME
// block, then three more RINGs. Both reader benchmarks feed exactly these bytes.
const QByteArray kCall = "\r\nRING\r\n\r\nDATE = 1211\r\nTIME = 0930\r\nNMBR = 5551234\r\n"
                         "NAME = JOHN SMITH\r\n\r\nRING\r\n\r\nRING\r\n\r\nRING\r\n";

void BM_ReaderWholeCall(benchmark::State &state)
{
    for (auto _ : state) {
        // A new reader each pass, so no partial line or caller data left from the pass before
        // changes the work that is measured.
        CommCidReader reader;
        benchmark::DoNotOptimize(reader.feed(kCall));
    }
    // Each pass counts every byte of the call, so the two reader benchmarks report bytes per
    // second on the same scale.
    state.SetBytesProcessed(state.iterations() * kCall.size());
}
BENCHMARK(BM_ReaderWholeCall);

// The port may deliver one byte per read.
void BM_ReaderByteByByte(benchmark::State &state)
{
    for (auto _ : state) {
        // Each byte becomes its own one-byte QByteArray. The reader must then carry partial lines
        // from one feed to the next, and the allocation per byte is part of the measured cost.
        CommCidReader reader;
        for (const char c : kCall)
            benchmark::DoNotOptimize(reader.feed(QByteArray(1, c)));
    }
    state.SetBytesProcessed(state.iterations() * kCall.size());
}
BENCHMARK(BM_ReaderByteByByte);

// Only the incoming-call notice and the caller ID raise calls, and both raise it by one. waitCalls
// therefore counts either event and does not check which one arrived.
class TimingLine final : public SerialCallSink {
public:
    int calls = 0;
    void comm_InComeCall() override { ++calls; }
    void comm_CallerID(const QString &, const QString &) override { ++calls; }
    void getTapiFromComm() override { }
    void comm_Idle() override { }
};

// Runs the Qt event loop, where the port's data is delivered, until the sink has counted count
// events. Each processEvents call waits at most 5 ms, so the 5000 ms limit is checked often, and
// on timeout the function returns false.
bool waitCalls(const TimingLine &line, int count)
{
    QElapsedTimer t;
    t.start();
    while (line.calls < count) {
        if (t.elapsed() > 5000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// Second RING written on the pty's modem side until comm_CallerID ran.
void BM_SecondRingToCallerId(benchmark::State &state)
{
    QTemporaryDir dir;
    const DataHome home(dir.path());
    QDir().mkpath(dir.path() + "/lock");
    // With O_NONBLOCK, the drain loop below ends when read has nothing left instead of blocking.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    SystemClock clock;
    RecordingTelephony tapi;
    // The only device's port is the slave side of the pty, so the form opens it as its serial
    // port.
    tapi.devices = {
        { .caps = {}, .portPath = QString::fromLocal8Bit(::ptsname(master)), .waveOutId = -1 }
    };
    FrmMain main(ServiceControls { .home = home,
                                   .clock = &clock,
                                   .telephony = &tapi,
                                   .makeLineForm = {},
                                   .makeSpeechForm = {},
                                   .makeCommControl = {} });
    TimingLine line;
    FrmCommControl::Options options;
    options.port.lockDirectory = dir.path() + "/lock";
    FrmCommControl form(main, line, options);
    form.commConnect(1, QStringLiteral("AT#CID=1"));
    // Skips when the pty cannot be opened, rather than letting every iteration time out after 5 s.
    if (!form.isPortOpen()) {
        state.SkipWithError("port did not open");
        ::close(master);
        return;
    }
    const QByteArray first = "\r\nRING\r\n\r\nNMBR = 5551234\r\nNAME = JOHN SMITH\r\n";
    const QByteArray second = "\r\nRING\r\n";
    char sink[256];
    for (auto _ : state) {
        // The reset, the drain and the first RING stay outside the timed region.
        state.PauseTiming();
        form.initVals();
        line.calls = 0;
        // Throws away whatever the form wrote to the port, so stale bytes are not carried into
        // this call.
        while (::read(master, sink, sizeof sink) > 0) { }
        if (::write(master, first.constData(), first.size()) != first.size()
            || !waitCalls(line, 1)) {
            state.SkipWithError("first ring not seen");
            break;
        }
        state.ResumeTiming();
        if (::write(master, second.constData(), second.size()) != second.size()
            || !waitCalls(line, 2)) {
            state.SkipWithError("caller ID not seen");
            break;
        }
    }
    form.commDisconnect();
    ::close(master);
}
// Each iteration waits on real pty I/O and the event loop, so the count is fixed at 500.
BENCHMARK(BM_SecondRingToCallerId)->Unit(benchmark::kMicrosecond)->Iterations(500);

} // namespace

QUORVEL_BENCHMARK_MAIN()
