// The network caller-ID feed under load, against the simulated modem with 100,000 contacts and
// 64 feed clients connected on loopback:
//  - caller ID to "CID:": from the modem's last caller-ID line to the "CID:" line arriving at a
//    client;
//  - caller ID to answer with the clients connected, to compare with bench_service_latency
//    (the feed must not slow the decision).
// Times are CLOCK_MONOTONIC, as the simulator logs them; median and 99th percentile in ms.
//
// Env QUORVEL_BENCH_CALLS overrides the number of calls (default 100).
#include "tests/e2e/LineRig.cpp" // the rig of the end-to-end tests, built into this program

#include "service/line/FrmLine.h"

#include "bench/BenchSupport.h"
#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

using namespace quorvel;
using namespace quorvel::test;
using quorvel::bench::percentile;

namespace {

// A contacts file written a moment ago is read again once its time stamp can be trusted, a few
// seconds on: the figures start after that.
constexpr int kContactsSettleMs = 6000;

double monotonicSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void BM_FeedLatency(benchmark::State &state)
{
    const int calls = qEnvironmentVariableIsSet("QUORVEL_BENCH_CALLS")
        ? qEnvironmentVariableIntValue("QUORVEL_BENCH_CALLS")
        : 100;
    for (auto _ : state) {
        state.PauseTiming();
        LineRig rig;
        QList<std::pair<QString, QString>> contacts;
        contacts.reserve(100000);
        for (int i = 1; i <= 100000; ++i)
            contacts.append({ QStringLiteral("Contact %1").arg(i),
                              QStringLiteral("1%1").arg(i, 9, 10, QChar('0')) });
        rig.addManyContacts(contacts);
        rig.addContact("Blocked", "5554440", "2");
        quint16 port = 0;
        {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            port = probe.serverPort();
        }
        rig.setting("Properties\\TabInternetAccess", "chkNcidFeed", "1");
        rig.setting("Properties\\TabInternetAccess", "txtNcidPort", QString::number(port));
        if (!rig.start()) {
            state.SkipWithError("the service did not open the line");
            return;
        }

        // 64 clients; the first one's arrival times are what the bench reports.
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        std::vector<double> cidArrivals;
        QByteArray firstBuffer;
        for (int i = 0; i < 64; ++i) {
            auto c = std::make_unique<QTcpSocket>();
            QTcpSocket *raw = c.get();
            if (i == 0) {
                QObject::connect(raw, &QTcpSocket::readyRead, [&, raw] {
                    const double now = monotonicSeconds();
                    firstBuffer += raw->readAll();
                    qsizetype at;
                    while ((at = firstBuffer.indexOf('\n')) >= 0) {
                        if (firstBuffer.startsWith("CID: "))
                            cidArrivals.push_back(now);
                        firstBuffer.remove(0, at + 1);
                    }
                });
            } else {
                QObject::connect(raw, &QTcpSocket::readyRead, [raw] { raw->readAll(); });
            }
            c->connectToHost(QHostAddress::LocalHost, port);
            clients.push_back(std::move(c));
        }
        QTest::qWait(kContactsSettleMs);
        state.ResumeTiming();

        for (int c = 0; c < calls; ++c) {
            rig.script({ "ring",
                         QStringLiteral("cid 5554440%1 SALES").arg(c % 1000, 3, 10, QChar('0')),
                         "ringing 4", "wait 0.2" });
            if (!rig.waitRecords(c + 1, 20000)) {
                state.SkipWithError("a call was not recorded");
                return;
            }
        }
        QTest::qWait(200);

        state.PauseTiming();
        std::vector<double> lastCids;
        std::vector<double> cidToAta;
        double lastCid = -1;
        for (const SimEvent &e : rig.simLog()) {
            if (e.dir == QLatin1String("tx")
                && (e.text.startsWith(QLatin1String("NMBR"))
                    || e.text.startsWith(QLatin1String("NAME")))) {
                if (lastCid < 0 || e.t - lastCid > 0.5)
                    lastCids.push_back(e.t);
                else
                    lastCids.back() = e.t;
                lastCid = e.t;
            } else if (e.dir == QLatin1String("rx") && e.text == QLatin1String("ATA")
                       && lastCid >= 0) {
                cidToAta.push_back((e.t - lastCid) * 1000);
                lastCid = -1;
            }
        }
        std::vector<double> cidToFeed;
        for (size_t i = 0; i < std::min(lastCids.size(), cidArrivals.size()); ++i)
            cidToFeed.push_back((cidArrivals[i] - lastCids[i]) * 1000);

        state.counters["calls"] = double(cidToFeed.size());
        state.counters["cid_to_feed_median_ms"] = percentile(cidToFeed, 0.5);
        state.counters["cid_to_feed_p99_ms"] = percentile(cidToFeed, 0.99);
        state.counters["cid_to_ata_median_ms"] = percentile(cidToAta, 0.5);
        state.counters["cid_to_ata_p99_ms"] = percentile(cidToAta, 0.99);
        std::printf("calls %zu, 64 feed clients: caller ID -> \"CID:\" at a client median %.2f ms, "
                    "p99 %.2f ms; caller ID -> ATA median %.2f ms, p99 %.2f ms\n",
                    cidToFeed.size(), percentile(cidToFeed, 0.5), percentile(cidToFeed, 0.99),
                    percentile(cidToAta, 0.5), percentile(cidToAta, 0.99));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FeedLatency)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

QUORVEL_BENCHMARK_MAIN()
