#include "shared/modem/DleDecoder.h"
#include "shared/modem/ModemInput.h"
#include "shared/modem/VoiceReceiveDecoder.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

QByteArray samples(std::initializer_list<qint16> values)
{
    QByteArray out;
    for (qint16 v : values)
        out.append(reinterpret_cast<const char *>(&v), 2);
    return out;
}

// What a run of reads comes to: the samples joined, the events in order (with '|' where
// samples came between them), what was consumed in all, and whether the end was read.
struct Outcome {
    QByteArray pcm16;
    QByteArray trace; // 'S' for a run of samples, else the event character
    qsizetype consumed = 0;
    bool ended = false;
};

Outcome run(VoiceFormat format, const QByteArray &bytes, int chunk)
{
    VoiceReceiveDecoder decoder(format);
    Outcome o;
    for (qsizetype at = 0; at < bytes.size() && !o.ended;) {
        const qsizetype n
            = chunk <= 0 ? bytes.size() - at : qMin<qsizetype>(chunk, bytes.size() - at);
        const VoiceReceiveDecoder::Result r = decoder.feed(QByteArrayView(bytes).sliced(at, n));
        for (const auto &item : r.items) {
            if (item.event) {
                o.trace.append(item.event);
            } else {
                if (!o.trace.endsWith('S'))
                    o.trace.append('S');
                o.pcm16.append(item.pcm16);
            }
        }
        o.consumed += r.consumed;
        o.ended = r.ended;
        if (r.consumed != n && !r.ended)
            ADD_FAILURE() << "bytes left over without an end";
        at += n;
    }
    return o;
}

} // namespace

TEST(VoiceReceiveDecoder, UnshieldsSamplesAndEventsInAnyGrouping)
{
    struct Case {
        const char *what;
        VoiceFormat format;
        QByteArray bytes;
        QByteArray pcm16;
        QByteArray trace;
        qsizetype consumed;
        bool ended;
    };
    const QByteArray ulawSilence = QByteArray(4, char(0xFF));
    const Case cases[] = {
        { "mu-law samples", VoiceFormat::MuLaw, ulawSilence, samples({ 0, 0, 0, 0 }), "S", 4,
          false },
        { "a doubled DLE is one data byte", VoiceFormat::Linear8, QByteArray("\x80\x10\x10\x80", 4),
          VoiceCodec::decode(QByteArray("\x80\x10\x80", 3), VoiceFormat::Linear8), "S", 4, false },
        { "silence event between samples", VoiceFormat::Linear8, QByteArray("\x80\x10s\x80", 4),
          samples({ 0, 0 }), "SsS", 4, false },
        { "busy and dial tone events",
          VoiceFormat::Linear8,
          QByteArray("\x10"
                     "b\x10"
                     "d",
                     4),
          {},
          "bd",
          4,
          false },
        { "DTMF digit",
          VoiceFormat::Linear8,
          QByteArray("\x10"
                     "5",
                     2),
          {},
          "5",
          2,
          false },
        { "DLE NUL is noise", VoiceFormat::Linear8, QByteArray("\x80\x10\x00\x80", 4),
          samples({ 0, 0 }), "S", 4, false },
        { "DLE ETX ends; what follows is command text", VoiceFormat::Linear8,
          QByteArray("\x80\x10\x03\r\nOK\r\n", 9), samples({ 0 }), "S", 3, true },
        { "16-bit samples split by an event stay whole", VoiceFormat::Linear16,
          QByteArray("\x01\x00\x02\x10q\x00", 6), samples({ 1, 2 }), "SqS", 6, false },
        { "16-bit half sample before the end is dropped", VoiceFormat::Linear16,
          QByteArray("\x01\x00\x02\x10\x03", 5), samples({ 1 }), "S", 5, true },
        { "16-bit sample 0x1010 comes shielded twice", VoiceFormat::Linear16,
          QByteArray("\x10\x10\x10\x10", 4), samples({ 0x1010 }), "S", 4, false },
    };
    for (const Case &c : cases) {
        for (int chunk : { 0, 1, 2, 3 }) {
            const Outcome o = run(c.format, c.bytes, chunk);
            EXPECT_EQ(o.pcm16, c.pcm16) << c.what << " chunk " << chunk;
            EXPECT_EQ(o.trace, c.trace) << c.what << " chunk " << chunk;
            EXPECT_EQ(o.consumed, c.consumed) << c.what << " chunk " << chunk;
            EXPECT_EQ(o.ended, c.ended) << c.what << " chunk " << chunk;
        }
    }
}

TEST(VoiceReceiveDecoder, ShieldedAudioComesBackAsSent)
{
    // Every byte value, shielded as a modem sends it, decodes to the codec's own samples.
    QByteArray raw;
    for (int i = 0; i < 256; ++i)
        raw.append(char(i));
    for (VoiceFormat format :
         { VoiceFormat::MuLaw, VoiceFormat::ALaw, VoiceFormat::Linear8, VoiceFormat::Linear16 }) {
        const Outcome o = run(format, Dle::escape(raw), 7);
        EXPECT_EQ(o.pcm16, VoiceCodec::decode(raw, format))
            << VoiceCodec::name(format).toStdString();
        EXPECT_FALSE(o.ended);
    }
}

namespace {

// What the conversation made of a modem's bytes read in the given pieces: the lines, the
// samples, the events ('|' where the voice data ended). With `recording`, the first CONNECT
// answers AT+VRX and switches to voice data, as the AT+VRX callback does.
struct Conversation {
    QList<QByteArray> lines;
    QByteArray pcm16;
    QByteArray events;
};

Conversation converse(const QList<QByteArray> &reads, bool recording)
{
    ModemInput input;
    Conversation c;
    for (const QByteArray &read : reads) {
        input.append(read);
        for (ModemInput::Piece p = input.next(); p.kind != ModemInput::Piece::Kind::None;
             p = input.next()) {
            switch (p.kind) {
            case ModemInput::Piece::Kind::Line:
                c.lines.append(p.data);
                if (p.data == "CONNECT" && std::exchange(recording, false))
                    input.beginReceive(VoiceFormat::Linear16);
                break;
            case ModemInput::Piece::Kind::Event:
                c.events.append(p.event);
                break;
            case ModemInput::Piece::Kind::Samples:
                c.pcm16.append(p.data);
                break;
            case ModemInput::Piece::Kind::ReceiveEnded:
                c.events.append('|');
                break;
            case ModemInput::Piece::Kind::None:
                break;
            }
        }
    }
    return c;
}

} // namespace

TEST(ModemInput, VoiceDataBeginsAfterTheWholeLineEndOfConnectWhereverTheReadsSplit)
{
    // The first sample's low byte is an LF and a later one's a CR: neither may be taken for
    // the CONNECT's line end, and the LF of a CR LF split between reads must not be a sample.
    // After the CONNECT of AT+VTX the modem stays in command mode towards the host: its late
    // LF is no line, and what it reports while it plays comes through.
    const QByteArray voice = samples({ 0x000A, 0x0D10, 0x0A0D, -2, 0x1003, 300 });
    const QByteArray received = Dle::escape(voice) + "\x10\x03";
    const QByteArray busy("\x10"
                          "b");
    struct Case {
        const char *what;
        QByteArray before; // what the modem said before, with its line ends
        QByteArray connect; // the CONNECT line as the modem sends it
        QByteArray data; // what follows it: samples up to DLE ETX, or an event
        QByteArray after;
        bool recording; // the CONNECT answers AT+VRX
        QList<QByteArray> lines;
        QByteArray pcm16;
        QByteArray events;
    };
    const Case cases[] = {
        { "CR LF, echo on",
          "\r\nOK\r\nAT+VRX\r",
          "\r\nCONNECT\r\n",
          received,
          "\r\nOK\r\n",
          true,
          { "OK", "AT+VRX", "CONNECT", "OK" },
          voice,
          "|" },
        { "CR LF, echo off",
          "\r\nOK\r\n",
          "\r\nCONNECT\r\n",
          received,
          "\r\nOK\r\n",
          true,
          { "OK", "CONNECT", "OK" },
          voice,
          "|" },
        { "CR alone",
          "OK\rAT+VRX\r",
          "CONNECT\r",
          received,
          "OK\r",
          true,
          { "OK", "AT+VRX", "CONNECT", "OK" },
          voice,
          "|" },
        { "LF alone",
          "OK\nAT+VRX\n",
          "CONNECT\n",
          received,
          "OK\n",
          true,
          { "OK", "AT+VRX", "CONNECT", "OK" },
          voice,
          "|" },
        { "AT+VTX, CR LF",
          "\r\nOK\r\nAT+VTX\r",
          "\r\nCONNECT\r\n",
          busy,
          "\r\nOK\r\n",
          false,
          { "OK", "AT+VTX", "CONNECT", "OK" },
          {},
          "b" },
    };
    for (const Case &c : cases) {
        const QByteArray all = c.before + c.connect + c.data + c.after;
        QList<QList<QByteArray>> splits;
        // Two reads split at every byte, three reads with the line end's bytes each alone, and
        // a byte a read.
        for (qsizetype at = 1; at < all.size(); ++at)
            splits.append({ all.left(at), all.mid(at) });
        const qsizetype end = c.before.size() + c.connect.size();
        splits.append({ all.left(end - 1), all.mid(end - 1, 1), all.mid(end) });
        splits.append(
            { all.left(end - 2), all.mid(end - 2, 1), all.mid(end - 1, 1), all.mid(end) });
        QList<QByteArray> bytes;
        for (char b : all)
            bytes.append(QByteArray(1, b));
        splits.append(bytes);
        for (const QList<QByteArray> &reads : splits) {
            QByteArray where;
            for (const QByteArray &r : reads)
                where += QByteArray::number(r.size()) + ' ';
            const Conversation got = converse(reads, c.recording);
            EXPECT_EQ(got.pcm16, c.pcm16) << c.what << ", reads of " << where.constData();
            EXPECT_EQ(got.lines, c.lines) << c.what << ", reads of " << where.constData();
            EXPECT_EQ(got.events, c.events) << c.what << ", reads of " << where.constData();
        }
    }
}
