// Settings store: the cost of the reads every call makes and of one locked, flushed write.

#include "shared/settings/RegistryRoutines.h"
#include "shared/settings/SettingsFormat.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace quorvel;

namespace {

// A file of the size the programs keep: every section of the catalogue, about 90 values.
void fillTypicalFile(const QString &file)
{
    RegistryRoutines reg(file);
    const char *sections[] = { "Properties\\TabGeneral",
                               "Properties\\TabDevices",
                               "Properties\\TabDevices\\CallerID",
                               "Properties\\TabLog",
                               "Properties\\TabLineStat",
                               "Properties\\TabTTS",
                               "Answer\\TabAnsweringMachine",
                               "Events\\TabInCommingCall",
                               "Events\\Advanced",
                               "RemoteAccess\\TabPhoneAccess",
                               "Access\\Phone\\Messages",
                               "Access\\Phone\\Digits",
                               "RemoteAccess\\TabInternetAccess",
                               "Language",
                               "TTS51" };
    for (const char *s : sections) {
        reg.setSubkey(QString::fromLatin1(s));
        for (int i = 0; i < 6; ++i)
            reg.setRegistryValue(QStringLiteral("chkValue%1").arg(i), QString::number(i % 2));
    }
    reg.setSubkey(QStringLiteral("Properties\\TabGeneral"));
    reg.setRegistryValue(QStringLiteral("ChkRunAsProc"), QStringLiteral("0"));
}

QString memoryFolder()
{
    return QFileInfo(QStringLiteral("/dev/shm")).isDir() ? QStringLiteral("/dev/shm")
                                                         : QDir::tempPath();
}

void BM_ReadOneValueFileUnchanged(benchmark::State &state)
{
    test::TempHome home;
    const QString file = home.path(QStringLiteral("settings.ini"));
    fillTypicalFile(file);
    RegistryRoutines reg(file);
    reg.setSubkey(QStringLiteral("Properties\\TabGeneral"));
    for (auto _ : state)
        benchmark::DoNotOptimize(reg.getRegistryValue(QStringLiteral("ChkRunAsProc")));
}
BENCHMARK(BM_ReadOneValueFileUnchanged);

// The first read after the other program wrote: the file is read and parsed again.
void BM_ReadOneValueFileChanged(benchmark::State &state)
{
    test::TempHome home;
    const QString file = home.path(QStringLiteral("settings.ini"));
    fillTypicalFile(file);
    for (auto _ : state) {
        RegistryRoutines reg(file);
        reg.setSubkey(QStringLiteral("Properties\\TabGeneral"));
        benchmark::DoNotOptimize(reg.getRegistryValue(QStringLiteral("ChkRunAsProc")));
    }
}
BENCHMARK(BM_ReadOneValueFileChanged);

void writeLoop(benchmark::State &state, const QString &file)
{
    fillTypicalFile(file);
    RegistryRoutines reg(file);
    reg.setSubkey(QStringLiteral("Properties\\TabGeneral"));
    int i = 0;
    for (auto _ : state) {
        if (!reg.setRegistryValue(QStringLiteral("ChkRunAsProc"), QString::number(++i % 2)))
            state.SkipWithError("write failed");
    }
}

// Lock, re-read, change, write, fsync, rename, fsync the folder: on the disk of the data home.
void BM_WriteOneValueDisk(benchmark::State &state)
{
    test::TempHome home;
    writeLoop(state, home.path(QStringLiteral("settings.ini")));
}
BENCHMARK(BM_WriteOneValueDisk)->Unit(benchmark::kMicrosecond);

// The same in a memory-backed folder: the store's own share of a write, without the disk.
void BM_WriteOneValueMemory(benchmark::State &state)
{
    QTemporaryDir dir(memoryFolder() + QStringLiteral("/quorvel-bench-XXXXXX"));
    writeLoop(state, dir.filePath(QStringLiteral("settings.ini")));
}
BENCHMARK(BM_WriteOneValueMemory)->Unit(benchmark::kMicrosecond);

// Files far beyond any real one, as a broken writer or a hostile hand may leave them: reading
// must stay in proportion to the size.
QByteArray manyValues(qsizetype bytes)
{
    QByteArray out;
    out.reserve(bytes + 256);
    for (int section = 0; out.size() < bytes; ++section) {
        out += "[Voices\\Set" + QByteArray::number(section) + "]\r\n";
        for (int v = 0; v < 20; ++v)
            out += "Voice" + QByteArray::number(v) + "=Some voice name \\s with escapes\r\n";
    }
    return out;
}

// One line: a backslash run, then blanks, the shape that made the blank trimming quadratic.
QByteArray paddedLine(qsizetype bytes)
{
    return "[A]\r\nx=" + QByteArray(bytes / 2, '\\') + QByteArray(bytes / 2, ' ') + "\r\n";
}

void BM_ParseLargeFile(benchmark::State &state)
{
    const QByteArray bytes = manyValues(state.range(0) << 20);
    for (auto _ : state)
        benchmark::DoNotOptimize(SettingsFormat::parse(bytes));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_ParseLargeFile)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_ParseBlankPaddedLine(benchmark::State &state)
{
    const QByteArray bytes = paddedLine(state.range(0) << 10);
    for (auto _ : state)
        benchmark::DoNotOptimize(SettingsFormat::parse(bytes));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_ParseBlankPaddedLine)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond);

// The first read of a 10 MB file through the store, as a program start makes it.
void BM_ReadLargeFileFirstTime(benchmark::State &state)
{
    test::TempHome home;
    const QString file = home.path(QStringLiteral("settings.ini"));
    test::writeFile(file, manyValues(10 << 20));
    for (auto _ : state) {
        RegistryRoutines reg(file);
        reg.setSubkey(QStringLiteral("Voices\\Set7"));
        benchmark::DoNotOptimize(reg.getRegistryValue(QStringLiteral("Voice3")));
    }
}
BENCHMARK(BM_ReadLargeFileFirstTime)->Unit(benchmark::kMillisecond);

// One value written again and again into a 10 MB file, as a start that publishes many values
// one at a time does.
void BM_WriteOneValueLargeFile(benchmark::State &state)
{
    QTemporaryDir dir(memoryFolder() + QStringLiteral("/quorvel-bench-XXXXXX"));
    const QString file = dir.filePath(QStringLiteral("settings.ini"));
    test::writeFile(file, manyValues(10 << 20));
    RegistryRoutines reg(file);
    reg.setSubkey(QStringLiteral("TTS51"));
    benchmark::DoNotOptimize(reg.getRegistryValue(QStringLiteral("Voice0"))); // the start's read
    int i = 0;
    for (auto _ : state) {
        ++i;
        if (!reg.setRegistryValue(QStringLiteral("Voice%1").arg(i % 8), QString::number(i)))
            state.SkipWithError("write failed");
    }
}
BENCHMARK(BM_WriteOneValueLargeFile)->Unit(benchmark::kMillisecond)->Iterations(8);

} // namespace

BENCHMARK_MAIN();
