/*
 * A test double for ModemOutput that stores what each callback receives in public fields instead
 * of acting on it. A test drives the simulated modem, then reads the host bytes, log lines, parsed
 * command lines, and call and transmit events from those fields. Setting hostOpen to false makes
 * host writes fail, like a closed link. take() hands back and empties the host buffer, so each
 * step of a test sees only its own output.
 */
#pragma once

#include "tools/quorvel-modemsim/ModemOutput.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

namespace quorvel::modemsim::test {

// Records everything the modem says and does.
class RecordingOutput : public ModemOutput {
public:
    // Returns false without storing anything while hostOpen is false, so the modem sees the write
    // fail.
    bool toHost(const QByteArray &bytes) override
    {
        if (!hostOpen)
            return false;
        host += bytes;
        return true;
    }
    void logReceived(const QString &line) override { received.append(line); }
    void logSent(const QString &text, bool delivered) override
    {
        // A failed send stays in the same list with a " (dropped)" suffix, so one list shows both
        // the order of sends and which ones failed.
        sent.append(delivered ? text : text + QStringLiteral(" (dropped)"));
    }
    void logEvent(const QString &text) override { events.append(text); }
    void commandLine(const AtCommandLine &line) override { lines.append(line); }
    void callStarted(int number) override { calls.append(QStringLiteral("start %1").arg(number)); }
    void callAudio(const QByteArray &pcm16) override { audio += pcm16; }
    void callEnded(int number, const QString &reason) override
    {
        calls.append(QStringLiteral("end %1 %2").arg(number).arg(reason));
    }
    void transmitStarted(int bytesPerSecond) override
    {
        transmit.append(QStringLiteral("start %1").arg(bytesPerSecond));
    }
    // Kept as a running total rather than a list, so tests can only check the sum of all progress
    // reports.
    void transmitProgress(qint64 bytes) override { progressBytes += bytes; }
    void transmitCleared() override { transmit.append(QStringLiteral("clear")); }
    void transmitEnded(bool drain) override
    {
        transmit.append(drain ? QStringLiteral("end drain") : QStringLiteral("end"));
    }

    void lineEndHeld(int ms) override { heldLineEnds.append(ms); }

    // What the host has been sent since the last call, then forgets it.
    QByteArray take()
    {
        // Copied before clearing, so the next take() returns only bytes sent after this call.
        const QByteArray out = host;
        host.clear();
        return out;
    }
    // Matches on a substring of any recorded event, so tests need not spell out a whole event
    // text.
    bool eventContains(const QString &part) const
    {
        for (const QString &e : events)
            if (e.contains(part))
                return true;
        return false;
    }

    bool hostOpen = true;
    QByteArray host;
    QStringList received;
    QStringList sent;
    QStringList events;
    QList<AtCommandLine> lines;
    QStringList calls;
    QByteArray audio;
    QStringList transmit;
    qint64 progressBytes = 0;
    QList<int> heldLineEnds;
};

} // namespace quorvel::modemsim::test
