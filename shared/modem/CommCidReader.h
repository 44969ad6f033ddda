#pragma once

#include "shared/modem/ModemLineSplitter.h"

#include <QByteArrayView>
#include <QString>
#include <vector>

namespace quorvel {

// Reads the modem's serial port text while the line is idle: counts RING lines, collects the
// caller-ID lines, and says when the line form must hear of the call. Pure: bytes in, steps out.
//
// The port is read as the caller-ID modems write it: a carriage return ends a line and the line
// feed after it only starts the next one; DLE shields the byte after it, and both are dropped.
class CommCidReader {
public:
    // A caller-ID line is well under 100 bytes; anything longer without a carriage return
    // (counted with the line feed that starts it) is line noise or a modem stuck in another mode.
    static constexpr int kMaxLine = 256;
    static constexpr char kEscape = 16; // DLE: the modem shields the next byte with it

    struct Step {
        enum Kind {
            Ring, // a RING line (rings = the count so far); the caller is still there
            Offer, // first ring: Comm_InComeCall
            CallerId, // second ring: Comm_CallerID(name, number)
            Takeover, // fourth ring and later: the telephony line must take the call
            // Caller ID after a later ring: the ringing call is over (Comm_Idle) and a new
            // caller's, whose first ring came last, is offered (Comm_InComeCall).
            NextCall,
        };
        Kind kind;
        int rings = 0;
        QString name;
        QString number;
    };

    CommCidReader();

    // Resets the per-call values (after a call, and when the port is opened).
    void initVals();
    // Feeds received bytes; returns the steps due, in order. The ring steps run after every
    // parsed line, so two RING lines in one read still give the first-ring step.
    std::vector<Step> feed(QByteArrayView bytes);

    QString name() const { return m_name; }
    QString number() const { return m_number; }
    int ringCount() const { return m_ringCount; }
    // Caller-ID values arrived but no RING yet (modems that send the caller ID before the
    // first ring). If no RING follows, they must not be taken for the next call's.
    bool callerIdWithoutRing() const;
    // Lines dropped because no carriage return came within kMaxLine bytes.
    int droppedLines() const { return m_splitter.skippedLines(); }

private:
    void parseLine(const QByteArray &line, std::vector<Step> &steps);

    ModemLineSplitter m_splitter;
    bool m_skipNext = false;
    QString m_name;
    QString m_number;
    bool m_nameSeen = false;
    bool m_numberSeen = false;
    int m_ringCount = 0;
    bool m_cidReported = false;
    bool m_offerReported = false;
    // This call's caller-ID lines so far, and whether a ring came after the last of them.
    bool m_callerIdSeen = false;
    bool m_ringSinceCallerId = false;
};

} // namespace quorvel
