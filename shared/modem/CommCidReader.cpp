#include "shared/modem/CommCidReader.h"

#include "shared/common/TextCodec.h"
#include "shared/modem/AtResult.h"
#include "shared/modem/CallerIdLine.h"
#include "shared/modem/CallerNumber.h"

namespace quorvel {

namespace {
const QString kUnknown = QStringLiteral("UNKNOWN");
} // namespace

// The line feed that starts each line is not passed to the splitter, so its bound is one less.
CommCidReader::CommCidReader()
    : m_splitter(kMaxLine - 1)
{
    initVals();
}

void CommCidReader::initVals()
{
    m_name = kUnknown;
    m_number = kUnknown;
    m_ringCount = 0;
    m_cidReported = false;
    m_offerReported = false;
    m_nameSeen = false;
    m_numberSeen = false;
    m_callerIdSeen = false;
    m_ringSinceCallerId = false;
}

bool CommCidReader::callerIdWithoutRing() const
{
    return m_ringCount == 0 && (m_name != kUnknown || m_number != kUnknown);
}

std::vector<CommCidReader::Step> CommCidReader::feed(QByteArrayView bytes)
{
    // Only a carriage return ends a line here. The values go into fixed-width records and CR LF
    // separated channel messages, so the control bytes that line noise leaves in a line are
    // dropped from it rather than costing the caller's name.
    QByteArray text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        if (m_skipNext) {
            m_skipNext = false;
            continue;
        }
        if (c == kEscape) {
            m_skipNext = true;
            continue;
        }
        const auto u = static_cast<unsigned char>(c);
        if (c != '\r' && c != '\t' && (u < 0x20 || u == 0x7F))
            continue;
        text.append(c);
    }
    std::vector<Step> steps;
    for (const QByteArray &line : m_splitter.feed(text))
        parseLine(line, steps);
    return steps;
}

void CommCidReader::parseLine(const QByteArray &line, std::vector<Step> &steps)
{
    if (AtResults::classify(line) == AtResult::Ring) {
        m_nameSeen = false;
        m_numberSeen = false;
        m_ringSinceCallerId = true;
        ++m_ringCount;
        steps.push_back({ Step::Ring, m_ringCount, {}, {} });
        if (m_ringCount == 1 && !m_offerReported) {
            m_offerReported = true;
            steps.push_back({ Step::Offer, m_ringCount, {}, {} });
        }
        if (m_ringCount == 2 && !m_cidReported) {
            m_cidReported = true;
            steps.push_back({ Step::CallerId, m_ringCount, m_name, m_number });
        }
        if (m_ringCount > 3)
            steps.push_back({ Step::Takeover, m_ringCount, {}, {} });
        return;
    }
    const auto cid = CallerIdLine::parse(line);
    if (!cid)
        return; // OK, ERROR, echoes of the command
    // The exchange sends caller ID once, next to a call's first ring. A caller who gives up
    // and redials before the idle watch ends leaves no gap on the port: the new caller's first
    // ring counts on from the last call's, and only its caller ID tells.
    if (m_ringSinceCallerId && (m_callerIdSeen || m_ringCount >= 2)) {
        initVals();
        m_ringCount = 1;
        m_offerReported = true;
        steps.push_back({ Step::NextCall, m_ringCount, {}, {} });
    }
    m_callerIdSeen = true;
    m_ringSinceCallerId = false;
    switch (cid->tag) {
    case CallerIdLine::Tag::Name: {
        const QString value = TextCodec::decode(cid->value).trimmed();
        if (!value.isEmpty()) {
            m_name = value;
            m_nameSeen = true;
        }
        break;
    }
    case CallerIdLine::Tag::Number:
    case CallerIdLine::Tag::DdnNumber: {
        const QString value = CallerNumber::clean(TextCodec::decode(cid->value));
        if (!value.isEmpty()) {
            m_number = value;
            m_numberSeen = true;
        }
        break;
    }
    case CallerIdLine::Tag::Message: {
        // Message data of a caller-ID frame the modem did not decode. Counted as the modem
        // sends it, with the line feed that starts every line: a long one stands for a frame
        // without the name; a 12-character one ("MESG=040150" style, a reason-for-absence
        // parameter) marks a missing number, then a missing name.
        const qsizetype length = line.size() + 1;
        if (length > 20) {
            m_numberSeen = true;
            if (!m_nameSeen) {
                m_name = kUnknown;
                m_nameSeen = true;
            }
        } else if (length == 12) {
            if (!m_numberSeen) {
                m_number = kUnknown;
                m_numberSeen = true;
            } else if (!m_nameSeen) {
                m_name = kUnknown;
                m_nameSeen = true;
            }
        }
        break;
    }
    case CallerIdLine::Tag::Date:
    case CallerIdLine::Tag::Time:
        // The call's time comes from the computer's clock.
        break;
    }
}

} // namespace quorvel
