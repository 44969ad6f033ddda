// What a network caller-ID client may send: arbitrary bytes in arbitrary chunks. The reader must
// never crash, never hold more than one line's limit, and keep splitting the same way whatever
// the chunking.
#include "shared/ncid/NcidLineReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses the chunk size, the rest is the stream.
    const size_t chunk = size_t(data[0]) + 1;
    const QByteArray stream(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    NcidLineReader whole;
    const QList<QByteArray> all = whole.feed(stream);

    NcidLineReader pieces;
    QList<QByteArray> parts;
    for (qsizetype at = 0; at < stream.size(); at += qsizetype(chunk)) {
        parts += pieces.feed(stream.mid(at, qsizetype(chunk)));
        if (pieces.pending() > NcidText::kMaxClientLine)
            std::abort();
    }
    if (!whole.overflowed() && !pieces.overflowed() && all != parts)
        std::abort();
    for (const QByteArray &l : parts)
        if (l.size() > NcidText::kMaxClientLine || l.contains('\n'))
            std::abort();
    // Every line the feed ever writes must also be one line that clients split the same way.
    const NcidCall call { QDate(2026, 1, 2), QTime(3, 4), QString::fromUtf8(stream.left(40)),
                          QString::fromLatin1(stream.mid(40, 40)) };
    const QByteArray line = NcidText::callLine("CID", call);
    if (line.count('\n') != 1 || !line.endsWith("\r\n") || line.count('*') != 13)
        std::abort();
    return 0;
}
