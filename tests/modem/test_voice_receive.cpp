#include "shared/modem/DleDecoder.h"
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
