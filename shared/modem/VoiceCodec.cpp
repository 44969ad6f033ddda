/*
 * Converts between native-endian signed 16-bit PCM and the four voice-modem sample formats. encode
 * and decode walk the input one whole sample at a time and size the output with bytesPerSample.
 * For each sample they use either a byte shift (Linear16, Linear8) or one of the G.711 mu-law and
 * A-law companders below, and each decode path inverts its encode path. No state is kept between
 * calls.
 */
#include "shared/modem/VoiceCodec.h"

#include <cstring>

namespace quorvel::VoiceCodec {

namespace {
// The mu-law bias is added before the exponent search so that small magnitudes land in segment 0;
// kMuClip keeps pcm plus bias within 15 bits (32635 + 132 = 32767).
constexpr int kMuBias = 0x84;
constexpr int kMuClip = 32635;

// Returns the index of the first segment end that `value` does not exceed, or `count` when it
// exceeds them all; the ends must be ascending.
int segmentOf(int value, const int *ends, int count)
{
    for (int i = 0; i < count; ++i)
        if (value <= ends[i])
            return i;
    return count;
}
} // namespace

uint8_t linearToMuLaw(int16_t sample)
{
    int pcm = sample;
    // Moves bit 15 of the sample to bit 7: shifting a negative int right leaves bit 7 set, while a
    // positive sample of at most 32767 leaves it clear.
    const int sign = (pcm >> 8) & 0x80;
    // One's complement for negative samples, as G.711 takes them: plain negation moves every
    // negative segment edge by one and makes the quantiser lopsided around zero.
    if (sign)
        pcm = -pcm - 1;
    if (pcm > kMuClip)
        pcm = kMuClip;
    pcm += kMuBias;
    // The exponent is the position of the highest set bit among bits 14 down to 7, minus 7. Sample
    // 0 gives pcm 132 (bit 7 only), exponent 0 and mantissa (132 >> 3) & 15 = 0, so the code is ~0
    // = 0xFF.
    int exponent = 7;
    for (int mask = 0x4000; (pcm & mask) == 0 && exponent > 0; mask >>= 1)
        --exponent;
    const int mantissa = (pcm >> (exponent + 3)) & 0x0F;
    // Sign, exponent and the four bits after the leading one are packed and then inverted as a
    // whole.
    return static_cast<uint8_t>(~(sign | (exponent << 4) | mantissa));
}

int16_t muLawToLinear(uint8_t value)
{
    value = ~value;
    const int sign = value & 0x80;
    const int exponent = (value >> 4) & 0x07;
    const int mantissa = value & 0x0F;
    // Rebuilds the middle of the quantisation step and removes the bias: code 0xFF inverts to 0
    // and gives (0 + 132) << 0, minus 132, which is 0.
    int sample = ((mantissa << 3) + kMuBias) << exponent;
    sample -= kMuBias;
    return static_cast<int16_t>(sign ? -sample : sample);
}

uint8_t linearToALaw(int16_t sample)
{
    static const int segEnds[8] = { 0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF };
    // A-law works on 13 bits. A negative value is folded with one's complement, so -1 and 0 both
    // have magnitude 0 and differ only in the mask.
    int pcm = sample >> 3;
    int mask;
    if (pcm >= 0) {
        mask = 0xD5;
    } else {
        // Both masks flip the same alternate bits; the positive mask also sets bit 7, which
        // aLawToLinear tests after undoing 0x55.
        mask = 0x55;
        pcm = -pcm - 1;
    }
    const int seg = segmentOf(pcm, segEnds, 8);
    if (seg >= 8)
        return static_cast<uint8_t>(0x7F ^ mask);
    int aval = seg << 4;
    // Segments 0 and 1 share one step size, so both take bits 1 to 4. Sample 1000 gives pcm 125,
    // segment 2 and mantissa (125 >> 2) & 15 = 15, so the code is 0x2F ^ 0xD5 = 0xFA.
    aval |= seg < 2 ? (pcm >> 1) & 0x0F : (pcm >> seg) & 0x0F;
    return static_cast<uint8_t>(aval ^ mask);
}

int16_t aLawToLinear(uint8_t value)
{
    value ^= 0x55;
    int t = (value & 0x0F) << 4;
    const int seg = (value & 0x70) >> 4;
    // Decoding 0xFA: the XOR gives 0xAF, t = 240 + 0x108 = 504, and the shift by seg - 1 = 1 gives
    // 1008; bit 7 is set, so the result is positive.
    switch (seg) {
    case 0:
        t += 8;
        break;
    case 1:
        t += 0x108;
        break;
    default:
        t += 0x108;
        t <<= seg - 1;
    }
    return static_cast<int16_t>((value & 0x80) ? t : -t);
}

int bytesPerSample(VoiceFormat format)
{
    return format == VoiceFormat::Linear16 ? 2 : 1;
}

QByteArray encode(const QByteArray &pcm16, VoiceFormat format)
{
    // An odd trailing byte is not a whole sample and is dropped.
    const qsizetype n = pcm16.size() / 2;
    const auto *in = reinterpret_cast<const int16_t *>(pcm16.constData());
    QByteArray out;
    out.resize(n * bytesPerSample(format));
    auto *o = reinterpret_cast<uint8_t *>(out.data());
    for (qsizetype i = 0; i < n; ++i) {
        int16_t s;
        // memcpy reads the sample whatever the alignment of the array's data.
        std::memcpy(&s, in + i, sizeof s);
        switch (format) {
        case VoiceFormat::Linear16:
            // The bytes come from the value rather than from memory, so the output is little
            // endian on every host.
            o[2 * i] = static_cast<uint8_t>(s & 0xFF);
            o[2 * i + 1] = static_cast<uint8_t>((s >> 8) & 0xFF);
            break;
        case VoiceFormat::Linear8:
            // Keeps the high byte offset by 128: 0 becomes 0x80, -32768 becomes 0 and 32767
            // becomes 255.
            o[i] = static_cast<uint8_t>((s >> 8) + 128);
            break;
        case VoiceFormat::MuLaw:
            o[i] = linearToMuLaw(s);
            break;
        case VoiceFormat::ALaw:
            o[i] = linearToALaw(s);
            break;
        }
    }
    return out;
}

QByteArray decode(const QByteArray &bytes, VoiceFormat format)
{
    const auto *in = reinterpret_cast<const uint8_t *>(bytes.constData());
    // Bytes after the last whole sample are ignored.
    const qsizetype n = bytes.size() / bytesPerSample(format);
    QByteArray out;
    out.resize(n * 2);
    auto *o = reinterpret_cast<int16_t *>(out.data());
    for (qsizetype i = 0; i < n; ++i) {
        int16_t s = 0;
        switch (format) {
        case VoiceFormat::Linear16:
            s = static_cast<int16_t>(in[2 * i] | (in[2 * i + 1] << 8));
            break;
        case VoiceFormat::Linear8:
            // Inverts the Linear8 offset; the low byte of the original sample cannot be recovered.
            s = static_cast<int16_t>((in[i] - 128) << 8);
            break;
        case VoiceFormat::MuLaw:
            s = muLawToLinear(in[i]);
            break;
        case VoiceFormat::ALaw:
            s = aLawToLinear(in[i]);
            break;
        }
        std::memcpy(o + i, &s, sizeof s);
    }
    return out;
}

QString name(VoiceFormat format)
{
    switch (format) {
    case VoiceFormat::Linear16:
        return QStringLiteral("16-bit linear");
    case VoiceFormat::Linear8:
        return QStringLiteral("8-bit linear");
    case VoiceFormat::MuLaw:
        return QStringLiteral("mu-law");
    case VoiceFormat::ALaw:
        return QStringLiteral("A-law");
    }
    // Reached only for a value outside the enum, which gets an empty string.
    return {};
}

} // namespace quorvel::VoiceCodec
