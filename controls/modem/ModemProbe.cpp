/*
 * Finds modem ports and identifies each modem through blocking exchanges on a short-lived
 * ModemChannel. `candidatePaths` lists configured ports or pattern matches. `probe` opens a port,
 * wakes the modem with AT, then `identify` asks for maker and model, fax classes and voice
 * formats, and stores the result in the identity cache. When a step fails, `probe` falls back to a
 * remembered identity, or to a bare telephony entry for a configured port.
 */
#include "controls/modem/ModemProbe.h"

#include "controls/modem/ModemChannel.h"
#include "shared/modem/DleDecoder.h"
#include "shared/modem/FaxClassList.h"
#include "shared/modem/ModemIdentification.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace quorvel {

// `m_config` is a reference, so the config must outlive the probe.
ModemProbe::ModemProbe(const VoiceModemConfig &config)
    : m_config(config)
    , m_identityCache(config.identityCacheFile)
{
}

SerialPort::Settings ModemProbe::portSettings() const
{
    SerialPort::Settings s;
    s.baudRate = m_config.baudRate;
    s.hardwareFlowControl = m_config.hardwareFlowControl;
    s.lockDirectory = m_config.lockDirectory;
    return s;
}

QStringList ModemProbe::candidatePaths() const
{
    if (configured())
        return m_config.ports;
    QStringList paths;
    for (const QString &pattern : m_config.probePatterns) {
        const QFileInfo fi(pattern);
        const QDir dir(fi.absolutePath());
        // The file part of the pattern is a wildcard filter; QDir::System lets device nodes match.
        // Sorting by length first puts ttyACM9 (7 characters) before ttyACM10 (8).
        QStringList found = dir.entryList({ fi.fileName() }, QDir::System | QDir::Files);
        // ttyACM10 after ttyACM9.
        std::sort(found.begin(), found.end(), [](const QString &a, const QString &b) {
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        });
        for (const QString &name : found)
            paths.append(dir.filePath(name));
    }
    return paths;
}

bool ModemProbe::probe(ModemIdentity &identity)
{
    ModemChannel channel;
    // The cache is consulted for any port, configured or not. Only configured ports get the bare
    // entry, named from the path alone.
    const auto fallback = [&]() {
        if (m_identityCache.contains(identity.path)) {
            identity.caps = m_identityCache.lookup(identity.path);
            return true;
        }
        if (!configured())
            return false;
        // A port the user named stays in the list; the line reports why it cannot open.
        identity.caps.name = ModemIdentification::deviceName({}, {}, {}, {}, identity.path);
        identity.caps.telephony = true;
        return true;
    };
    if (!channel.open(identity.path, portSettings()))
        return fallback();
    if (!wakeUp(channel, m_config.probeTimeoutMs)) {
        channel.close();
        return fallback();
    }
    const bool ok = identify(identity, channel);
    channel.close();
    if (!ok)
        return fallback();
    return true;
}

bool ModemProbe::wakeUp(ModemChannel &channel, int boundMs)
{
    // The first try is capped at 1000 ms so a responsive modem is found quickly; only the retry
    // uses the full bound.
    if (channel.exec("AT", qMin(boundMs, 1000)).ok())
        return true;
    // The failed exchange may have lost the port.
    if (!channel.isOpen())
        return false;
    // A modem left in voice transmission by a program that died takes every byte as audio;
    // DLE ETX brings it back to commands. A modem in command mode ignores it.
    channel.writeRaw(Dle::endOfData() + "\r");
    return channel.exec("AT", boundMs).ok();
}

bool ModemProbe::identify(ModemIdentity &identity, ModemChannel &channel)
{
    const int bound = m_config.commandTimeoutMs;
    // Returns text only on OK. The optional flag tells a time-out apart from an ERROR or an empty
    // answer.
    auto ask = [&](const QByteArray &cmd, bool *answered = nullptr) -> QString {
        const ModemReply r = channel.exec(cmd, bound);
        if (answered)
            *answered = !r.timedOut;
        return r.ok() ? ModemIdentification::answerText(r.lines) : QString();
    };
    bool answered = true;
    // Echo is switched off without checking the result; echoed command lines are skipped by the
    // channel anyway.
    channel.exec("ATE0", bound);
    QString maker = ask("AT+FMI?", &answered);
    // Only this first question decides that nothing answers. Later time-outs just leave empty
    // strings.
    if (!answered)
        return false;
    QString model = ask("AT+FMM?");
    // The names are tried in turn: +FMI/+FMM, then +GMI/+GMM, then ATI3, then ATI0.
    if (maker.isEmpty() && model.isEmpty()) {
        maker = ask("AT+GMI");
        model = ask("AT+GMM");
    }
    QString ati3;
    QString ati0;
    if (maker.isEmpty() && model.isEmpty()) {
        ati3 = ask("ATI3");
        if (ati3.isEmpty())
            ati0 = ask("ATI0");
    }
    const ModemReply classes = channel.exec("AT+FCLASS=?", bound);
    // A time-out here aborts identification, while an ERROR only means no voice class.
    if (classes.timedOut)
        return false;
    const bool voiceClass
        = classes.ok() && FaxClassList::hasVoice(FaxClassList::parse(classes.lines));
    identity.methods.clear();
    // Class 8 is entered only to ask for the formats, and class 0 is restored without checking the
    // result.
    if (voiceClass && channel.exec("AT+FCLASS=8", bound).ok()) {
        const ModemReply vsm = channel.exec("AT+VSM=?", bound);
        if (vsm.ok())
            identity.methods = VoiceFormatList::parse(vsm.lines);
        channel.exec("AT+FCLASS=0", bound);
    }
    // Any of the exchanges above may have lost the port.
    if (!channel.isOpen())
        return false;
    identity.caps.name = ModemIdentification::deviceName(maker, model, ati3, ati0, identity.path);
    identity.caps.telephony = true;
    // Voice needs both the class and a format that `choose` accepts; digit detection follows
    // voice.
    identity.caps.voice = voiceClass && VoiceFormatList::choose(identity.methods).has_value();
    identity.caps.digits = identity.caps.voice;
    identity.identified = true;
    // Only a successful identification is remembered.
    m_identityCache.remember(identity.path, identity.caps);
    return true;
}

} // namespace quorvel
