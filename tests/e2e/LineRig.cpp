/*
 * Sets up an end-to-end rig and runs the modem simulator, a quorvel-chan listener and the quorline
 * service as child processes against a temporary data home. Before the start, settings, contacts
 * and WAV files are written into that home. Tests then drive calls by writing script lines to the
 * simulator's standard input. They read the results from the listener's JSON lines, the
 * simulator's JSON log, and the service's journal, records and capture files. The simulator must
 * create its modem link before the service opens that port. The listener is started once and kept
 * when the service restarts.
 */
#include "tests/e2e/LineRig.h"

#include "shared/contacts/ContactsFile.h"
#include "shared/records/CallRecordFile.h"
#include "shared/settings/RegistryRoutines.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QtEndian>

#include <cmath>
#include <csignal>
#include <cstring>

namespace quorvel::test {

namespace {
// Startup timeout for the service: it must report its line status within 30 s.
constexpr int kStartMs = 30000;

bool waitUntil(const std::function<bool()> &done, int ms)
{
    return QTest::qWaitFor(done, ms);
}

// Asks the process to stop with terminate and allows 10 s, then kills it and allows 5 s more;
// resetting the pointer makes a second call do nothing.
void stop(std::unique_ptr<QProcess> &p)
{
    if (!p)
        return;
    if (p->state() != QProcess::NotRunning) {
        p->terminate();
        if (!p->waitForFinished(10000)) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
    p.reset();
}
} // namespace

// Every setting is written before any process starts. The modem port setting names the link that
// startSimulator later waits for.
LineRig::LineRig()
    : m_home(m_tmp.home())
{
    m_home.ensure();
    QDir().mkpath(captureDir());
    QDir().mkpath(m_tmp.runtime() + QStringLiteral("/audio"));
    setting("Properties\\TabLog", "chkLogSys", "1");
    setting("Language", "Select", "eng.txt");
    setting("Properties\\TabLineStat", "cmbLineStat", "0");
    setting("Properties\\TabDevices", "ModemPorts", modemLink());
    // The shortest cadence the driver accepts: a caller who gives up is seen after 3 s.
    setting("Properties\\TabDevices", "ModemRingTimeout", "3");
}

LineRig::~LineRig()
{
    stopService();
    stop(m_chan);
    stop(m_sim);
}

void LineRig::setting(const QString &section, const QString &name, const QString &value)
{
    RegistryRoutines reg(m_home.settingsFile());
    reg.setSubkey(section);
    reg.setRegistryValue(name, value);
}

void LineRig::answeringDefaults(int rings, const QString &greeting)
{
    setting("Answer\\TabAnsweringMachine", "chkRunAnsIfNotAnswered", "1");
    setting("Answer\\TabAnsweringMachine", "txtNumOfRing", QString::number(rings));
    setting("Answer\\TabAnsweringMachine", "CmbGreetsMessages", greeting);
}

void LineRig::writeGreeting(const QString &name, int ms, int hz)
{
    // At 8 kHz there are 8 samples per millisecond, so 600 ms gives 4800 samples, or 9600 bytes.
    // The amplitude 8000 stays well inside the 16-bit range.
    const int samples = 8 * ms;
    QByteArray pcm(samples * 2, '\0');
    for (int i = 0; i < samples; ++i) {
        const auto v = qint16(8000 * std::sin(2 * M_PI * hz * i / 8000.0));
        qToLittleEndian(v, pcm.data() + 2 * i);
    }
    QByteArray wav("RIFF");
    auto u32 = [&wav](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        wav.append(b, 4);
    };
    auto u16 = [&wav](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        wav.append(b, 2);
    };
    // The RIFF size counts everything after this field: 4 bytes for "WAVE", 24 for the fmt chunk
    // and 8 for the data header, plus the samples. The fields below are PCM format 1, mono, 8000
    // Hz, 16000 bytes per second (8000 × 2), a block of 2 bytes and 16 bits.
    u32(36 + pcm.size());
    wav.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(16000);
    u16(2);
    u16(16);
    wav.append("data");
    u32(pcm.size());
    wav.append(pcm);
    writeFile(m_home.greetsDir() + '/' + name + QStringLiteral(".wav"), wav);
}

QString LineRig::writeCallerVoice(const QString &name, const QByteArray &pcm16)
{
    // This is the same 44-byte header as writeGreeting, written at fixed offsets instead of
    // appended.
    QByteArray wav(44, '\0');
    memcpy(wav.data(), "RIFF", 4);
    qToLittleEndian<quint32>(quint32(36 + pcm16.size()), wav.data() + 4);
    memcpy(wav.data() + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, wav.data() + 16);
    qToLittleEndian<quint16>(1, wav.data() + 20);
    qToLittleEndian<quint16>(1, wav.data() + 22);
    qToLittleEndian<quint32>(8000, wav.data() + 24);
    qToLittleEndian<quint32>(16000, wav.data() + 28);
    qToLittleEndian<quint16>(2, wav.data() + 32);
    qToLittleEndian<quint16>(16, wav.data() + 34);
    memcpy(wav.data() + 36, "data", 4);
    qToLittleEndian<quint32>(quint32(pcm16.size()), wav.data() + 40);
    QByteArray le(pcm16.size(), Qt::Uninitialized);
    // Each sample is read in host byte order and stored as little-endian, the byte order that WAV
    // data uses.
    for (qsizetype i = 0; i + 1 < pcm16.size(); i += 2) {
        qint16 s;
        memcpy(&s, pcm16.constData() + i, 2);
        qToLittleEndian<qint16>(s, le.data() + i);
    }
    const QString path = m_tmp.runtime() + '/' + name + QStringLiteral(".wav");
    writeFile(path, wav + le);
    return path;
}

void LineRig::addContact(const QString &name, const QString &number, const QString &answerMode,
                         const QList<std::pair<ContactRecord::Field, QString>> &fields)
{
    using F = ContactRecord::Field;
    ContactRecord c;
    c.setField(F::Name, name);
    c.setField(F::CallerNumber, number);
    c.setField(F::AnswerMode, answerMode);
    // Every contact gets these event and emergency defaults first. The extra fields are then set
    // after them.
    c.setField(F::EventsMode, QStringLiteral("1"));
    c.setField(F::Emergency, QStringLiteral("0"));
    for (const auto &[field, value] : fields)
        c.setField(field, value);
    ContactsFile(m_home.contactsFile()).append(c);
}

void LineRig::addManyContacts(const QList<std::pair<QString, QString>> &nameNumber)
{
    using F = ContactRecord::Field;
    QList<ContactRecord> records;
    records.reserve(nameNumber.size());
    for (const auto &[name, number] : nameNumber) {
        ContactRecord c;
        c.setField(F::Name, name);
        c.setField(F::CallerNumber, number);
        c.setField(F::AnswerMode, QStringLiteral("1"));
        c.setField(F::EventsMode, QStringLiteral("1"));
        c.setField(F::Emergency, QStringLiteral("0"));
        records << c;
    }
    // Builds all the records first and hands them to the contacts file in a single appendMany
    // call.
    ContactsFile(m_home.contactsFile()).appendMany(records);
}

bool LineRig::startSimulator(const QString &profile)
{
    // Starting again replaces any running simulator. The modem-link check below is how the rig
    // knows it is ready after a restart.
    stop(m_sim);
    m_sim = std::make_unique<QProcess>();
    m_sim->setProgram(binPath(QStringLiteral("quorvel-modemsim")));
    m_sim->setArguments({ "--link", modemLink(), "--log", m_tmp.runtime() + "/sim.log", "--capture",
                          captureDir(), "--profile", profile, "--ring-period", "0.3",
                          "--fast-audio" });
    m_sim->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_sim->start();
    if (!m_sim->waitForStarted(10000))
        return false;
    return waitUntil([this]() { return QFileInfo(modemLink()).exists(); }, 10000);
}

bool LineRig::startService()
{
    // The listener is created only on the first call. A later startService, for example after
    // stopService, reuses it and its collected messages.
    if (!m_chan) {
        const QString ready = m_tmp.runtime() + QStringLiteral("/chan.ready");
        m_chan = std::make_unique<QProcess>();
        m_chan->setProgram(binPath(QStringLiteral("quorvel-chan")));
        m_chan->setArguments({ "listen", "--ready-file", ready, "407", "409", "410" });
        m_chan->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_chan->start();
        // The listener writes the ready file once it listens. Without this wait, the service's
        // first messages could be lost.
        if (!m_chan->waitForStarted(10000)
            || !waitUntil([&ready]() { return QFileInfo::exists(ready); }, 10000))
            return false;
    }
    m_service = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The service gets an audio directory inside the temporary runtime folder.
    env.insert("QUORVEL_AUDIO_DIR", m_tmp.runtime() + QStringLiteral("/audio"));
    m_service->setProcessEnvironment(env);
    m_service->setProgram(binPath(QStringLiteral("quorline")));
    m_service->setArguments({ "-gc" });
    m_service->setProcessChannelMode(QProcess::ForwardedChannels);
    m_service->start();
    if (!m_service->waitForStarted(10000))
        return false;
    // The service counts as up once channel 407 carries this exact line-status message.
    return waitFor(407, "LineStatus|0|0|False|RecCall|CallOutRec|StopProc", kStartMs);
}

bool LineRig::start(const QString &profile)
{
    // If the simulator fails to start, the service is not started at all.
    return startSimulator(profile) && startService();
}

void LineRig::script(const QStringList &lines)
{
    // The simulator reads one script line at a time, so each line ends with a newline. This needs
    // the simulator to have been started.
    for (const QString &l : lines)
        m_sim->write((l + '\n').toUtf8());
    m_sim->waitForBytesWritten(5000);
}

void LineRig::killSimulator()
{
    if (m_sim && m_sim->state() != QProcess::NotRunning) {
        m_sim->kill();
        m_sim->waitForFinished(10000);
    }
}

bool LineRig::waitSimulatorExit(int ms)
{
    // False when there is no simulator. True when it has already exited or exits within `ms`.
    return m_sim && (m_sim->state() == QProcess::NotRunning || m_sim->waitForFinished(ms));
}

bool LineRig::command(const QStringList &fields)
{
    // Success means the send command exited with status 0.
    return QProcess::execute(binPath(QStringLiteral("quorvel-chan")),
                             QStringList { "send", "408" } + fields)
        == 0;
}

void LineRig::stopService()
{
    if (m_service && m_service->state() != QProcess::NotRunning) {
        // The service is first asked to unload through channel 405. It is killed only if it has
        // not exited after 15 s.
        QProcess::execute(binPath(QStringLiteral("quorvel-chan")), { "send", "405", "UNLOAD" });
        if (!m_service->waitForFinished(15000)) {
            m_service->kill();
            m_service->waitForFinished(5000);
        }
    }
    m_service.reset();
}

void LineRig::readChan()
{
    if (!m_chan)
        return;
    // An incomplete last line stays in m_chanBuffer until its newline arrives. For example, from
    // `{...}\n{"ch` one message is parsed and `{"ch` is kept.
    m_chanBuffer += m_chan->readAllStandardOutput();
    int nl;
    while ((nl = m_chanBuffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_chanBuffer.left(nl);
        m_chanBuffer.remove(0, nl + 1);
        // Lines that are not JSON objects, or that have no "channel" key, are skipped.
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (!o.contains("channel"))
            continue;
        ChanMessage m;
        m.channel = o.value("channel").toInt();
        for (const QJsonValue &v : o.value("fields").toArray())
            m.fields << v.toString();
        m.t = o.value("t").toDouble();
        m_messages << m;
    }
}

QList<ChanMessage> LineRig::messages()
{
    // Messages build up for the whole life of the rig. Callers take positions in the list to look
    // only at newer messages.
    readChan();
    return m_messages;
}

QStringList LineRig::texts(int channel)
{
    QStringList out;
    for (const ChanMessage &m : messages())
        if (m.channel == channel)
            out << m.fields.join('|');
    return out;
}

bool LineRig::waitFor(int channel, const QString &joinedFields, int ms)
{
    // Each poll reads the listener's new output again, so messages that arrive during the wait are
    // seen.
    return waitUntil([&]() { return texts(channel).contains(joinedFields); }, ms);
}

QList<SimEvent> LineRig::simLog()
{
    QList<SimEvent> out;
    // The whole log is read again on every call. Blank or half-written lines parse to empty
    // objects and are skipped.
    const QList<QByteArray> lines = readFile(m_tmp.runtime() + "/sim.log").split('\n');
    for (const QByteArray &line : lines) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.isEmpty())
            continue;
        out << SimEvent { o.value("t").toDouble(), o.value("dir").toString(),
                          o.value("text").toString() };
    }
    return out;
}

QStringList LineRig::modemCommands()
{
    QStringList out;
    for (const SimEvent &e : simLog())
        if (e.dir == QLatin1String("rx"))
            out << e.text;
    return out;
}

QString LineRig::journal() const
{
    QString all;
    // Joins every *_Sys.txt file in the journal folder, in the order entryList returns them.
    for (const QString &f : QDir(m_home.journalDir()).entryList({ "*_Sys.txt" }, QDir::Files))
        all += QString::fromUtf8(readFile(m_home.journalDir() + '/' + f));
    return all;
}

QList<CallRecord> LineRig::records() const
{
    // Only the record file for the current day is read.
    return CallRecordFile::forDay(m_home, QDate::currentDate()).readAll();
}

bool LineRig::waitRecords(int count, int ms)
{
    return waitUntil([&]() { return records().size() >= count; }, ms);
}

bool LineRig::waitCalls(int count, int ms)
{
    // A call counts as over only when all three hold: enough records, and at least `count`
    // messages starting with "Tapi_Idle|" on both 407 and 410.
    auto idles = [this](int channel) {
        int n = 0;
        for (const QString &t : texts(channel))
            n += t.startsWith(QLatin1String("Tapi_Idle|"));
        return n;
    };
    return waitUntil(
        [&]() { return records().size() >= count && idles(407) >= count && idles(410) >= count; },
        ms);
}

QByteArray LineRig::capture(int call) const
{
    // The call number is padded to four digits, so call 1 reads call-0001.wav. A file of 44 bytes
    // or less, or a missing one, gives an empty result.
    const QByteArray wav
        = readFile(captureDir() + QStringLiteral("/call-%1.wav").arg(call, 4, 10, QChar('0')));
    // Drops the 44-byte WAV header and leaves only the samples.
    return wav.size() > 44 ? wav.mid(44) : QByteArray();
}

} // namespace quorvel::test
