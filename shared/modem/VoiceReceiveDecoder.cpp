#include "shared/modem/VoiceReceiveDecoder.h"

#include "shared/modem/DleDecoder.h"

namespace quorvel {

VoiceReceiveDecoder::VoiceReceiveDecoder(VoiceFormat format)
    : m_format(format)
{
}

void VoiceReceiveDecoder::reset()
{
    m_pendingDle = false;
    m_partial.clear();
}

void VoiceReceiveDecoder::setFormat(VoiceFormat format)
{
    m_format = format;
    reset();
}

VoiceReceiveDecoder::Result VoiceReceiveDecoder::feed(QByteArrayView bytes)
{
    Result result;
    QByteArray raw = std::exchange(m_partial, {});
    const int width = VoiceCodec::bytesPerSample(m_format);
    auto flush = [&] {
        const qsizetype whole = raw.size() / width * width;
        if (whole > 0)
            result.items.append(Item { 0, VoiceCodec::decode(raw.left(whole), m_format) });
        raw.remove(0, whole);
    };
    qsizetype i = 0;
    for (; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (!m_pendingDle) {
            if (c == Dle::kDle)
                m_pendingDle = true;
            else
                raw.append(c);
            continue;
        }
        m_pendingDle = false;
        if (c == Dle::kDle) {
            raw.append(c);
            continue;
        }
        if (c == 0)
            continue;
        // An event ends the samples before it; a sample cut by it stays whole across it.
        flush();
        if (c == Dle::kEtx) {
            ++i;
            result.ended = true;
            raw.clear(); // a half sample before the end is no sample
            break;
        }
        result.items.append(Item { c, {} });
    }
    result.consumed = i;
    if (!result.ended) {
        flush();
        m_partial = raw;
    } else {
        reset();
    }
    // Neighbouring sample runs (split by a dropped DLE NUL) are joined.
    QList<Item> joined;
    for (Item &item : result.items) {
        if (item.event == 0 && !joined.isEmpty() && joined.last().event == 0)
            joined.last().pcm16.append(item.pcm16);
        else
            joined.append(std::move(item));
    }
    result.items = std::move(joined);
    return result;
}

} // namespace quorvel
