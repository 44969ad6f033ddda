// The desktop's reading of a line-service message: splitting into fields, picking the handler
// for the channel it came on, and reading each field as text, number and flag. The first byte
// picks the channel (405..410, or a number nobody uses); the rest is the message in UTF-8.

#include "desktop/host/ProxyEvent.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const int kChannels[] = { 405, 406, 407, 408, 409, 410, 0, -1 };
    const int channel = kChannels[data[0] % 8];
    const QString message
        = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const ProxyEvent e = ProxyEvent::decide(channel, message);
    if (e.fields.isEmpty())
        abort(); // a split always yields the name field, even of an empty message
    if (e.kind != ProxyEvent::Kind::Ignored && channel != 407 && channel != 409 && channel != 410)
        abort(); // only the three receiving channels carry events
    if (e.serial && channel != 407)
        abort();
    for (int i = -1; i <= e.fields.size(); ++i) {
        const auto t = e.text(i);
        const auto n = e.number(i);
        const auto f = e.flag(i);
        if ((i < 0 || i >= e.fields.size()) && (t || n || f))
            abort();
        if (n && !t)
            abort();
    }
    return 0;
}
