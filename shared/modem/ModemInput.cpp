#include "shared/modem/ModemInput.h"

#include <utility>

namespace quorvel {

void ModemInput::append(QByteArrayView bytes)
{
    m_bytes.append(bytes.data(), bytes.size());
}

ModemInput::Piece ModemInput::next()
{
    while (m_ready.isEmpty()) {
        if (m_bytes.isEmpty())
            return {};
        if (m_receiving)
            cutReceive();
        else
            cutLine();
    }
    Piece piece = m_ready.takeFirst();
    if (piece.kind == Piece::Kind::ReceiveEnded)
        m_endQueued = false;
    return piece;
}

void ModemInput::cutReceive()
{
    if (std::exchange(m_skipLf, false) && m_bytes.startsWith('\n')) {
        m_bytes.remove(0, 1);
        if (m_bytes.isEmpty())
            return;
    }
    const VoiceReceiveDecoder::Result r = m_receive.feed(m_bytes);
    m_bytes.remove(0, r.consumed);
    for (const VoiceReceiveDecoder::Item &item : r.items) {
        if (item.event)
            m_ready.append(Piece { Piece::Kind::Event, {}, item.event });
        else
            m_ready.append(Piece { Piece::Kind::Samples, item.pcm16, 0 });
    }
    if (r.ended) {
        // What follows is command text again; a line cut by the voice data is no line.
        m_receiving = false;
        m_endQueued = true;
        m_decoder.reset();
        m_splitter.reset();
        m_openCr = false;
        m_crEndedReply = false;
        m_ready.append(Piece { Piece::Kind::ReceiveEnded, {}, 0 });
    }
}

void ModemInput::cutLine()
{
    // What follows a CR that ended one of the modem's own lines tells its line end; the byte
    // after it is only looked at now, since after a CONNECT it may have been the first sample.
    if (std::exchange(m_openCr, false) && std::exchange(m_crEndedReply, false)) {
        if (m_bytes.front() == '\n')
            m_crLf = true;
        else if (m_bytes.front() != '\r')
            m_crLf = false;
    }
    // One line at a time, up to its CR or LF: what follows may be voice data.
    qsizetype take = m_bytes.size();
    for (qsizetype i = 0; i < m_bytes.size(); ++i) {
        if (m_bytes.at(i) == '\r' || m_bytes.at(i) == '\n') {
            take = i + 1;
            m_openCr = m_bytes.at(i) == '\r';
            break;
        }
    }
    const QByteArrayView chunk = QByteArrayView(m_bytes).first(take);
    for (const DleDecoder::Item &item : m_decoder.feed(chunk)) {
        if (item.event) {
            m_ready.append(Piece { Piece::Kind::Event, {}, item.event });
            continue;
        }
        for (const QByteArray &line : m_splitter.feed(item.data)) {
            // The echo of a command ends with the host's CR, whatever the modem's own lines do.
            m_crEndedReply = m_openCr && !line.startsWith("AT") && !line.startsWith("at");
            m_ready.append(Piece { Piece::Kind::Line, line, 0 });
        }
    }
    m_bytes.remove(0, take);
}

void ModemInput::beginReceive(VoiceFormat format)
{
    m_receiving = true;
    m_endQueued = false;
    m_receive.setFormat(format);
    // The CONNECT's own line end tells nothing: the byte after its CR is the LF or a sample.
    m_skipLf = std::exchange(m_openCr, false) && m_crLf;
    m_crEndedReply = false;
}

void ModemInput::leaveReceive()
{
    if (!m_receiving)
        return;
    m_receiving = false;
    m_skipLf = false;
    m_receive.reset();
    m_decoder.reset();
    m_splitter.reset();
}

void ModemInput::reset()
{
    m_bytes.clear();
    m_ready.clear();
    m_decoder.reset();
    m_splitter.reset();
    m_receive.reset();
    m_receiving = false;
    m_endQueued = false;
    m_openCr = false;
    m_crEndedReply = false;
    m_crLf = false;
    m_skipLf = false;
}

} // namespace quorvel
