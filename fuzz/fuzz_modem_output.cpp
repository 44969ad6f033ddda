// What a voice modem sends while the line is open: DLE events mixed with command-mode text, cut
// into lines, classified as result codes, read as caller-ID lines gathered into one caller, and
// the answers to the identification queries. The first input byte sets how the rest is cut into
// reads (1 to 16 bytes, 0: one read), since the port hands bytes over in any grouping. Besides
// crashes, it checks what the line service relies on: the grouping of reads changes nothing,
// lines are bounded, trimmed and free of CR LF, the caller's name and number are never empty and
// never carry control characters, and escaped audio comes back unchanged.

#include "shared/modem/AtResult.h"
#include "shared/modem/CallerIdLine.h"
#include "shared/modem/CallerIdRecord.h"
#include "shared/modem/CallerNumber.h"
#include "shared/modem/DleDecoder.h"
#include "shared/modem/FaxClassList.h"
#include "shared/modem/ModemIdentification.h"
#include "shared/modem/ModemLineSplitter.h"
#include "shared/modem/VoiceFormatList.h"

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <cstdlib>

using namespace quorvel;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

bool hasControl(const QString &s)
{
    for (const QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    return false;
}

struct Decoded {
    QList<QByteArray> lines;
    QByteArray events;
};

Decoded run(const QByteArray &bytes, int chunk)
{
    DleDecoder decoder;
    ModemLineSplitter splitter;
    Decoded out;
    const qsizetype step = chunk > 0 ? chunk : qMax<qsizetype>(1, bytes.size());
    for (qsizetype pos = 0; pos < bytes.size(); pos += step) {
        for (const DleDecoder::Item &item : decoder.feed(bytes.mid(pos, step))) {
            if (item.event) {
                out.events.append(item.event);
                continue;
            }
            check(!item.data.isEmpty());
            out.lines += splitter.feed(item.data);
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const int chunk = data[0] % 17;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    const Decoded whole = run(bytes, 0);
    const Decoded cut = run(bytes, chunk);
    check(whole.lines == cut.lines);
    check(whole.events == cut.events);

    CallerIdRecord record;
    for (const QByteArray &line : whole.lines) {
        check(!line.isEmpty() && line.size() <= ModemLineSplitter::kDefaultMaxLineLength);
        check(line == line.trimmed());
        check(!line.contains('\r') && !line.contains('\n'));
        const AtResult result = AtResults::classify(line);
        check(AtResults::name(result) != nullptr);
        if (const auto cid = CallerIdLine::parse(line))
            record.apply(*cid);
    }
    const QString name = record.callerName();
    const QString number = record.callerNumber();
    check(!name.isEmpty() && !number.isEmpty());
    check(!hasControl(name) && !hasControl(number));
    check(CallerNumber::clean(number) == number);
    record.dateValid();
    record.timeValid();
    record.isComplete();

    FaxClassList::hasVoice(FaxClassList::parse(whole.lines));
    const QList<VoiceCompression> methods = VoiceFormatList::parse(whole.lines);
    VoiceFormatList::choose(methods);
    VoiceFormatList::usable(methods);
    const QString text = ModemIdentification::answerText(whole.lines);
    check(text.size() <= 64);
    ModemIdentification::deviceName(text, text, text, text, QStringLiteral("/dev/ttyACM0"));

    // Audio escaped for the line decodes to itself, with no event in it.
    DleDecoder audio;
    QByteArray back;
    for (const DleDecoder::Item &item : audio.feed(Dle::escape(bytes))) {
        check(item.event == 0);
        back += item.data;
    }
    check(back == bytes && !audio.hasPendingDle());
    return 0;
}
