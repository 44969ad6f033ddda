#pragma once

#include "shared/modem/DleDecoder.h"
#include "shared/modem/ModemLineSplitter.h"
#include "shared/modem/VoiceReceiveDecoder.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace quorvel {

// What a voice modem sends, cut into the pieces its conversation acts on: lines and DLE events
// in command mode; samples and events while it sends voice data after AT+VRX, up to the DLE ETX
// that ends them. The switch to voice data is decided outside, by the command whose CONNECT
// `next` just returned, so `next` never cuts past the end of the line it returns.
//
// A modem ends its lines with CR LF, some with CR alone, and a read can end between the CR and
// the LF. The LF that completes the CONNECT of AT+VRX must not be taken for the first sample
// byte: with 16-bit samples every sample after it would be off by one byte; nor may a first
// sample byte that happens to be 0x0A be dropped after the CONNECT of a modem that ends its
// lines with CR alone. Which line end the modem uses is learned from its lines before the
// CONNECT. Pure: bytes in, pieces out.
class ModemInput {
public:
    struct Piece {
        enum class Kind {
            None, // nothing complete yet
            Line, // a command-mode line in `data`
            Event, // DLE + `event`
            Samples, // native-endian signed 16-bit samples in `data`
            ReceiveEnded, // DLE ETX: the modem is back in command mode
        };
        Kind kind = Kind::None;
        QByteArray data;
        char event = 0;
    };

    void append(QByteArrayView bytes);
    // The next complete piece, or Kind::None.
    Piece next();
    // The modem sends samples in `format` from the next byte on (the line just returned by
    // `next` was its CONNECT).
    void beginReceive(VoiceFormat format);
    // True from beginReceive until the ReceiveEnded piece has been taken.
    bool isReceiving() const { return m_receiving || m_endQueued; }
    // Takes what follows as command text again, whether or not the modem marked the end (a
    // modem that never answered DLE !).
    void leaveReceive();
    // Forgets everything, what was learned of the modem too (the port was closed).
    void reset();

private:
    void cutReceive();
    void cutLine();

    QByteArray m_bytes; // not cut yet
    QList<Piece> m_ready; // cut, not taken yet
    DleDecoder m_decoder;
    ModemLineSplitter m_splitter;
    VoiceReceiveDecoder m_receive;
    bool m_receiving = false;
    bool m_endQueued = false;
    // The last line ended with a CR: an LF may follow.
    bool m_openCr = false;
    // That line was one of the modem's own, not the echo of a command.
    bool m_crEndedReply = false;
    // The modem ends its lines with CR LF, as far as its lines so far tell.
    bool m_crLf = false;
    // The first byte of the voice data is the LF of the CONNECT's line end when it is one.
    bool m_skipLf = false;
};

} // namespace quorvel
