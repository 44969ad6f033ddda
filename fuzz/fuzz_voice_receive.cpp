// What a voice modem sends while it records the line: shielded samples in any of the formats,
// events, and the end of the reception. The first input byte picks the format (low two bits)
// and how the rest is cut into reads (1 to 16 bytes, 0: one read), since the port hands bytes
// over in any grouping. Besides crashes, it checks what the recorder relies on: the grouping
// changes nothing, every sample run is whole 16-bit samples, no event is 0 or ETX, and an end
// is reported right after the DLE ETX that makes it.

#include "shared/modem/DleDecoder.h"
#include "shared/modem/VoiceReceiveDecoder.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

using namespace quorvel;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

struct Outcome {
    QByteArray pcm16;
    QByteArray events;
    qsizetype consumed = 0;
    bool ended = false;
};

Outcome decode(VoiceFormat format, const QByteArray &bytes, int chunk)
{
    VoiceReceiveDecoder decoder(format);
    Outcome o;
    qsizetype at = 0;
    while (at < bytes.size() && !o.ended) {
        const qsizetype n
            = chunk <= 0 ? bytes.size() - at : qMin<qsizetype>(chunk, bytes.size() - at);
        const auto r = decoder.feed(QByteArrayView(bytes).sliced(at, n));
        check(r.consumed >= 0 && r.consumed <= n);
        check(r.ended || r.consumed == n);
        for (const auto &item : r.items) {
            if (item.event) {
                check(item.event != Dle::kEtx);
                o.events.append(item.event);
            } else {
                check(item.pcm16.size() % 2 == 0 && !item.pcm16.isEmpty());
                o.pcm16.append(item.pcm16);
            }
        }
        if (r.ended) {
            check(at + r.consumed >= 2);
            check(bytes.at(at + r.consumed - 1) == Dle::kEtx);
        }
        o.consumed = at + r.consumed;
        o.ended = r.ended;
        at += n;
    }
    return o;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const VoiceFormat formats[]
        = { VoiceFormat::MuLaw, VoiceFormat::ALaw, VoiceFormat::Linear8, VoiceFormat::Linear16 };
    const VoiceFormat format = formats[data[0] & 3];
    const int chunk = (data[0] >> 4) & 0x0F;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const Outcome whole = decode(format, bytes, 0);
    const Outcome cut = decode(format, bytes, chunk);
    check(whole.events == cut.events);
    check(whole.ended == cut.ended);
    check(whole.consumed == cut.consumed);
    // A sample split between reads is kept whole: only a sample cut by the end may differ.
    check(whole.pcm16 == cut.pcm16);
    return 0;
}
