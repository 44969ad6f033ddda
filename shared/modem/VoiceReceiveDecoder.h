#pragma once

#include "shared/modem/VoiceCodec.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace quorvel {

// What a voice modem sends after AT+VRX answered CONNECT: samples in the format chosen with
// AT+VSM, shielded so that a data byte 0x10 comes as DLE DLE, with events (DLE + character:
// silence, busy tone, dial tone, DTMF digits) in between, and DLE ETX once the receive has
// ended and the modem is back in command mode. Pure: bytes in, 16-bit samples and events out.
//
// A DLE at the end of one read pairs with the first byte of the next; so does the first byte
// of a 16-bit sample split between reads. DLE NUL is line noise and is dropped.
class VoiceReceiveDecoder {
public:
    struct Item {
        // 0 for samples in `pcm16`; else the character that followed DLE.
        char event = 0;
        QByteArray pcm16; // native-endian signed 16-bit samples
    };
    struct Result {
        QList<Item> items; // samples and events in the order they came
        qsizetype consumed = 0; // input bytes used; the rest belongs to command mode
        bool ended = false; // DLE ETX was read
    };

    explicit VoiceReceiveDecoder(VoiceFormat format = VoiceFormat::MuLaw);

    Result feed(QByteArrayView bytes);
    void reset();
    VoiceFormat format() const { return m_format; }
    void setFormat(VoiceFormat format);

private:
    VoiceFormat m_format;
    bool m_pendingDle = false;
    QByteArray m_partial; // the first byte of a sample split between reads
};

} // namespace quorvel
