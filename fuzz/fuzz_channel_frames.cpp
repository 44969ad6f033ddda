// The channel frame decoder, fed a connection's bytes in pieces of the sizes the input asks
// for. Every message it hands out must be the text of a whole frame in the stream, and once a
// stream is refused it stays refused.

#include "controls/channel/ChannelFrame.h"
#include "controls/channel/ChannelFrameDecoder.h"
#include "shared/channel/ChannelMessage.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks how the stream is cut into reads: 1 to 256 bytes at a time.
    const qsizetype step = qsizetype(data[0]) + 1;
    const char *stream = reinterpret_cast<const char *>(data + 1);
    const qsizetype length = qsizetype(size - 1);

    ChannelFrameDecoder decoder;
    bool refused = false;
    qsizetype fed = 0;
    qsizetype consumed = 0;
    while (fed < length) {
        const qsizetype n = std::min(step, length - fed);
        decoder.append(stream + fed, n);
        fed += n;
        for (;;) {
            QString text;
            const ChannelFrameDecoder::Result result = decoder.next(&text);
            if (result == ChannelFrameDecoder::Result::NeedMore)
                break;
            if (refused && result != ChannelFrameDecoder::Result::Oversize)
                std::abort();
            if (result == ChannelFrameDecoder::Result::Oversize) {
                refused = true;
                break;
            }
            if (result == ChannelFrameDecoder::Result::Message) {
                // The message is exactly the next frame of the stream.
                const std::optional<QByteArray> frame = ChannelFrame::encode(text);
                if (!frame || consumed + frame->size() > fed
                    || QByteArray(stream + consumed, frame->size()) != *frame)
                    std::abort();
                consumed += frame->size();
                // Its fields join back to it; a lone CR or LF inside a field (a damaged peer)
                // becomes a blank on the way, so the fields never become more.
                const QStringList fields = ChannelMessage::split(text);
                const QString joined = ChannelMessage::join(fields);
                const bool clean = std::none_of(fields.begin(), fields.end(), [](const QString &f) {
                    return f.contains(u'\r') || f.contains(u'\n');
                });
                if ((clean && joined != text)
                    || ChannelMessage::split(joined).size() != fields.size())
                    std::abort();
            } else {
                // Text that is not UTF-8: skipped by its announced length.
                const auto *u = reinterpret_cast<const unsigned char *>(stream + consumed);
                const qsizetype skipped = 4
                    + qsizetype((quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8)
                                | quint32(u[3]));
                consumed += skipped;
            }
            if (decoder.pendingBytes() != fed - consumed)
                std::abort();
        }
        if (refused)
            break;
    }
    return 0;
}
