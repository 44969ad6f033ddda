// The serial caller-ID reader: what the modem's port says while the line is idle. The first
// input byte sets how the rest is cut into reads (1 to 16 bytes, 0: one read). Besides crashes,
// it checks what the line form relies on: the grouping of reads changes nothing, each call is
// offered once and its caller reported once, and the name and number it reports are never
// empty and carry no control characters (they go into fixed-width records and CR LF separated
// channel messages).

#include "shared/modem/CommCidReader.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace quorvel;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

bool clean(const QString &s)
{
    if (s.isEmpty())
        return false;
    for (const QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    return true;
}

struct Run {
    std::vector<CommCidReader::Step> steps;
    QString name;
    QString number;
    int rings = 0;
    int dropped = 0;
};

Run run(const QByteArray &bytes, int chunk)
{
    CommCidReader reader;
    Run out;
    const qsizetype step = chunk > 0 ? chunk : qMax<qsizetype>(1, bytes.size());
    for (qsizetype pos = 0; pos < bytes.size(); pos += step) {
        const auto steps = reader.feed(bytes.mid(pos, step));
        out.steps.insert(out.steps.end(), steps.begin(), steps.end());
    }
    out.name = reader.name();
    out.number = reader.number();
    out.rings = reader.ringCount();
    out.dropped = reader.droppedLines();
    return out;
}

bool same(const Run &a, const Run &b)
{
    if (a.steps.size() != b.steps.size() || a.name != b.name || a.number != b.number
        || a.rings != b.rings || a.dropped != b.dropped)
        return false;
    for (size_t i = 0; i < a.steps.size(); ++i) {
        const auto &x = a.steps[i];
        const auto &y = b.steps[i];
        if (x.kind != y.kind || x.rings != y.rings || x.name != y.name || x.number != y.number)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const int chunk = data[0] % 17;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    const Run whole = run(bytes, 0);
    check(same(whole, run(bytes, chunk)));
    check(clean(whole.name) && clean(whole.number));

    int offers = 0;
    int callerIds = 0;
    int rings = 0;
    for (const auto &step : whole.steps) {
        switch (step.kind) {
        case CommCidReader::Step::Ring:
            check(step.rings == ++rings);
            break;
        case CommCidReader::Step::Offer:
            check(step.rings == 1);
            ++offers;
            break;
        case CommCidReader::Step::CallerId:
            check(step.rings == 2 && clean(step.name) && clean(step.number));
            ++callerIds;
            break;
        case CommCidReader::Step::Takeover:
            check(step.rings > 3);
            break;
        case CommCidReader::Step::NextCall:
            // The ring before it was the next caller's first.
            check(step.rings == 1 && rings >= 1);
            rings = 1;
            offers = 1;
            callerIds = 0;
            break;
        }
    }
    check(rings == whole.rings && offers == (rings >= 1) && callerIds == (rings >= 2));
    return 0;
}
