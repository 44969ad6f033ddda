// Channel round trips between two processes over the real sockets: this process sends on one
// number, a copy of itself started with --echo-peer answers each message on another.

#include "controls/channel/UnixChannel.h"
#include "tests/support/TempHome.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <benchmark/benchmark.h>

#include <cstdio>

using quorvel::UnixChannel;

namespace {

// kToPeer is the number the echo peer listens on and this process sends to; kBack is the number
// replies come back on. Both processes read the same constants because the peer is this same
// binary.
constexpr int kToPeer = 901;
constexpr int kBack = 902;

// Answers every text that arrives on kToPeer by sending it back on kBack. It then runs the event
// loop until the parent terminates it.
int runEchoPeer()
{
    UnixChannel in;
    UnixChannel out;
    QObject::connect(&in, &UnixChannel::textArrived, [&out](const QString &text) {
        // As the programs do: open before every send.
        if (out.openChannel(kBack))
            out.sendText(text);
    });
    in.openChannel(kToPeer);
    // Printed only after `in` is open, so the parent never sends before the peer listens; main
    // waits for exactly this text.
    std::fputs("{\"ready\":true}\n", stderr);
    std::fflush(stderr);
    return QCoreApplication::exec();
}

// ping sends to the peer and pong receives the echoes. replies is a running count of echoes that
// is never reset, and the three benchmarks share it through g_pair.
struct Pair {
    UnixChannel ping;
    UnixChannel pong;
    long long replies = 0;

    Pair()
    {
        QObject::connect(&pong, &UnixChannel::textArrived, [this](const QString &) { ++replies; });
        pong.openChannel(kBack);
    }

    // Blocks by turning the event loop until the running count reaches `count`.
    void waitFor(long long count)
    {
        while (replies < count)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
};

Pair *g_pair = nullptr;

void BM_RoundTrip(benchmark::State &state)
{
    const QString payload(state.range(0), 'x');
    Pair &p = *g_pair;
    p.ping.openChannel(kToPeer);
    for (auto _ : state) {
        // The target is taken from the running count, so echoes counted in earlier iterations or
        // benchmarks do not satisfy this one.
        const long long want = p.replies + 1;
        p.ping.sendText(payload);
        p.waitFor(want);
    }
    // Each payload character is counted twice, because the text travels to the peer and back.
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_RoundTrip)->Arg(16)->Arg(1024)->Arg(65536)->UseRealTime();

// The protocol's way: open again before every send, on both sides.
void BM_RoundTripOpeningEachSend(benchmark::State &state)
{
    const QString payload = QStringLiteral("Tapi_Ring\r\n0\r\n2\r\nFalse");
    Pair &p = *g_pair;
    for (auto _ : state) {
        const long long want = p.replies + 1;
        // A failed open is taken to mean the peer process has ended, and the benchmark stops with
        // an error.
        if (!p.ping.openChannel(kToPeer)) {
            state.SkipWithError("the echo peer is gone");
            break;
        }
        p.ping.sendText(payload);
        p.waitFor(want);
    }
}
BENCHMARK(BM_RoundTripOpeningEachSend)->UseRealTime();

// Many messages in flight at once: how many the pair moves there and back per second.
void BM_BurstRoundTrip(benchmark::State &state)
{
    const QString payload = QStringLiteral("Tapi_Ring\r\n0\r\n2\r\nFalse");
    const int burst = int(state.range(0));
    Pair &p = *g_pair;
    p.ping.openChannel(kToPeer);
    for (auto _ : state) {
        // All `burst` sends are queued before any wait. With 1000, the iteration ends only when
        // the count has grown by 1000.
        const long long want = p.replies + burst;
        for (int i = 0; i < burst; ++i)
            p.ping.sendText(payload);
        p.waitFor(want);
    }
    state.SetItemsProcessed(state.iterations() * burst);
}
BENCHMARK(BM_BurstRoundTrip)->Arg(1000)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The copy started as the peer takes this branch before any temporary home or benchmark is set
    // up.
    if (argc > 1 && QByteArray(argv[1]) == "--echo-peer")
        return runEchoPeer();

    quorvel::test::TempHome home; // the child inherits its runtime folder
    QProcess peer;
    peer.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    peer.start(QCoreApplication::applicationFilePath(), { "--echo-peer" });
    QByteArray err;
    // Readiness needs the process to start within 10 s and the ready text on stderr within another
    // 10 s. stderr is gathered into err because the text may arrive in pieces.
    const bool ready = peer.waitForStarted(10000)
        && QTest::qWaitFor(
                           [&] {
                               err += peer.readAllStandardError();
                               return err.contains("{\"ready\":true}");
                           },
                           10000);
    if (!ready) {
        std::fprintf(stderr, "bench_channel: the echo peer did not start\n");
        return 1;
    }
    // Pair is built only after the peer is ready, and it opens kBack at once so no echo is missed.
    Pair pair;
    g_pair = &pair;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    g_pair = nullptr;
    peer.terminate();
    peer.waitForFinished(5000);
    return 0;
}
