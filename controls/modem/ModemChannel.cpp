/*
 * Runs the AT conversation with one modem over a serial port. Commands wait in a queue, and only
 * the head is ever written; a single-shot timer bounds the wait for its answer. Incoming bytes go
 * through ModemInput, which splits them into lines, DLE events, samples and end-of-receive marks.
 * `handleLine` lets the sent head claim its echo, final result and information text, and
 * everything else is emitted as unsolicited, or held while `m_hold` is set. `complete` pops the
 * head, runs its callback and dispatches the next entry. Voice transmission and reception block
 * dispatch, and `endTransmission` and `endReceive` put their entries ahead of the waiting
 * commands.
 */
#include "controls/modem/ModemChannel.h"

#include <QDeadlineTimer>
#include <QPointer>

namespace quorvel {

// One bound per command, restarted by `dispatch` for each head.
ModemChannel::ModemChannel(QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ModemChannel::onTimeout);
    connect(&m_port, &SerialPort::readyRead, this, &ModemChannel::onReadyRead);
    connect(&m_port, &SerialPort::lost, this, &ModemChannel::onLost);
}

ModemChannel::~ModemChannel() = default;

bool ModemChannel::open(const QString &path, const SerialPort::Settings &settings)
{
    // Reopening first drops the old port and its queue without callbacks.
    close();
    return m_port.open(path, settings);
}

void ModemChannel::close()
{
    m_timer.stop();
    m_queue.clear();
    m_held.clear();
    m_hold = false;
    m_transmitting = false;
    m_input.reset();
    m_port.close();
}

void ModemChannel::send(const QByteArray &command, int timeoutMs, Callback callback,
                        Results accepts)
{
    Pending p;
    // The echo is kept without the CR so it can be compared with the line the modem repeats.
    p.payload = command + '\r';
    p.echo = command;
    p.timeoutMs = timeoutMs;
    p.callback = std::move(callback);
    p.accepts = QList<AtResult>(accepts);
    enqueue(std::move(p), false);
}

void ModemChannel::enqueue(Pending pending, bool first)
{
    // OK and ERROR are appended to every entry, so even an empty `accepts` ends on them.
    pending.accepts.append(AtResult::Ok);
    pending.accepts.append(AtResult::Error);
    pending.serial = m_nextSerial++;
    if (!isOpen()) {
        // Nothing can answer: the callback learns it as a time-out, but from the event loop,
        // never inside the caller's own call.
        ModemReply reply;
        reply.timedOut = true;
        auto cb = pending.callback;
        QMetaObject::invokeMethod(
            this,
            [cb, reply] {
                if (cb)
                    cb(reply);
            },
            Qt::QueuedConnection);
        return;
    }
    // A head already sent stays in front, because its answer is still awaited; the urgent entry
    // goes right behind it.
    if (first && !m_queue.isEmpty() && m_queue.first().sent)
        m_queue.insert(1, std::move(pending));
    else if (first)
        m_queue.prepend(std::move(pending));
    else
        m_queue.append(std::move(pending));
    dispatch();
}

void ModemChannel::dispatch()
{
    // Only an unsent head goes out, and only while no audio is being sent, so at most one command
    // is in flight.
    if (m_queue.isEmpty() || m_queue.first().sent || m_transmitting || !isOpen())
        return;
    Pending &head = m_queue.first();
    // During reception only entries marked `duringReceive` (DLE !) pass. The rest wait until
    // ReceiveEnded calls `dispatch` again.
    if (m_input.isReceiving() && !head.duringReceive)
        return;
    head.sent = true;
    m_timer.start(head.timeoutMs);
    m_port.write(head.payload);
}

ModemReply ModemChannel::exec(const QByteArray &command, int timeoutMs, Results accepts)
{
    // `result` starts as a time-out, so a port that closes before any answer reports one.
    bool done = false;
    ModemReply result;
    result.timedOut = true;
    send(
        command, timeoutMs,
        [&done, &result](const ModemReply &r) {
            done = true;
            result = r;
        },
        accepts);
    // No event loop runs here, so the deadline is checked by hand, and a reply only arrives
    // through the port wait. The QPointer notices a channel destroyed by something run during that
    // wait.
    QDeadlineTimer deadline(timeoutMs);
    QPointer<ModemChannel> self(this);
    while (!done && self && isOpen()) {
        if (deadline.hasExpired()) {
            m_timer.stop();
            complete(true);
            break;
        }
        // The wait is kept at least 1 ms, so a remaining time that rounds to 0 still waits.
        m_port.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
    }
    if (!done && self && !m_queue.isEmpty() && m_queue.first().echo == command) {
        // Lost while waiting: drop the entry so its callback never fires on a dead frame.
        m_queue.removeFirst();
    }
    return result;
}

void ModemChannel::writeRaw(const QByteArray &bytes)
{
    if (isOpen())
        m_port.write(bytes);
}

void ModemChannel::beginTransmission()
{
    m_transmitting = true;
}

// Audio is dropped unless `beginTransmission` was called.
void ModemChannel::writeAudio(const QByteArray &escaped)
{
    if (m_transmitting && isOpen())
        m_port.write(escaped);
}

// The flag is cleared before queueing so `dispatch` can send DLE ETX at once. The entry has no
// echo to skip.
void ModemChannel::endTransmission(int timeoutMs, Callback callback)
{
    Pending p;
    p.payload = Dle::endOfData();
    p.timeoutMs = timeoutMs;
    p.callback = std::move(callback);
    m_transmitting = false;
    enqueue(std::move(p), true);
}

void ModemChannel::beginReceive(VoiceFormat format)
{
    m_input.beginReceive(format);
}

void ModemChannel::endReceive(int timeoutMs, Callback callback)
{
    Pending p;
    // DLE ! ends the reception; the modem answers DLE ETX, then OK.
    p.payload = QByteArray("\x10!", 2);
    p.timeoutMs = timeoutMs;
    p.callback = [this, callback = std::move(callback)](const ModemReply &reply) {
        // A modem that never confirms the end would otherwise hold every later command back
        // for good, the hang-up too.
        if (reply.timedOut)
            m_input.leaveReceive();
        if (callback)
            callback(reply);
    };
    // This lets the entry pass the reception check in `dispatch`.
    p.duringReceive = true;
    enqueue(std::move(p), true);
}

void ModemChannel::holdUnsolicited(bool hold)
{
    // Release runs later from the event loop. `releaseHeld` checks `m_hold` again in case the hold
    // was set anew in between.
    m_hold = hold;
    if (!hold && !m_held.isEmpty())
        QMetaObject::invokeMethod(this, &ModemChannel::releaseHeld, Qt::QueuedConnection);
}

void ModemChannel::releaseHeld()
{
    if (m_hold)
        return;
    // The list is taken before emitting, so lines held again by a handler wait for the next
    // release. Delivery stops if a handler closes or destroys the channel.
    const QList<Held> held = std::exchange(m_held, {});
    QPointer<ModemChannel> self(this);
    for (const Held &h : held) {
        if (!self || !isOpen())
            return;
        deliver(h);
    }
}

void ModemChannel::deliver(const Held &held)
{
    if (held.event)
        emit dleEvent(held.event);
    else
        emit unsolicitedLine(held.line, held.result);
}

void ModemChannel::onReadyRead()
{
    // Everything read is appended and then drained piece by piece. The loop ends when no complete
    // piece remains, or when a handler closed or destroyed the channel.
    m_input.append(m_port.readAll());
    QPointer<ModemChannel> self(this);
    while (self && isOpen()) {
        const ModemInput::Piece piece = m_input.next();
        switch (piece.kind) {
        case ModemInput::Piece::Kind::None:
            return;
        case ModemInput::Piece::Kind::Line:
            handleLine(piece.data);
            break;
        case ModemInput::Piece::Kind::Event:
            handleEvent(piece.event);
            break;
        case ModemInput::Piece::Kind::Samples:
            emit voiceData(piece.data);
            break;
        // Commands that waited behind reception may go now, provided the channel survived the
        // signal.
        case ModemInput::Piece::Kind::ReceiveEnded:
            emit receiveEnded();
            if (self)
                dispatch();
            break;
        }
    }
}

void ModemChannel::handleEvent(char event)
{
    if (m_hold) {
        m_held.append(Held { event, {}, AtResult::Text });
        return;
    }
    emit dleEvent(event);
}

void ModemChannel::handleLine(const QByteArray &line)
{
    const AtResult result = AtResults::classify(line);
    // Only a head that was actually written can claim a line.
    if (!m_queue.isEmpty() && m_queue.first().sent) {
        Pending &head = m_queue.first();
        if (!head.echo.isEmpty() && line.compare(head.echo, Qt::CaseInsensitive) == 0)
            return;
        // A final result that the head does not accept, such as RING while waiting for OK, falls
        // through and is reported as unsolicited.
        if (result != AtResult::Text && head.accepts.contains(result)) {
            head.reply.result = result;
            complete(false);
            return;
        }
        // Information text answers the command in flight, unless it is plainly the modem
        // speaking on its own (a ring, a caller-ID line, a call-progress result).
        const bool unsolicitedText = result == AtResult::Text
            && (line.startsWith("NMBR") || line.startsWith("NAME") || line.startsWith("DATE")
                || line.startsWith("TIME") || line.startsWith("MESG")
                || line.startsWith("DDN_NMBR"));
        if (result == AtResult::Text && !unsolicitedText) {
            // Information text is capped at 64 lines per command; further lines are dropped.
            if (head.reply.lines.size() < 64)
                head.reply.lines.append(line);
            return;
        }
    }
    // Reached by lines no command claimed: nothing in flight, an unaccepted result, or caller-ID
    // text.
    if (m_hold) {
        m_held.append(Held { 0, line, result });
        return;
    }
    emit unsolicitedLine(line, result);
}

void ModemChannel::complete(bool timedOut)
{
    if (m_queue.isEmpty())
        return;
    m_timer.stop();
    // The head leaves the queue before its callback runs, so a callback that sends another command
    // queues it behind. The next dispatch happens only if the callback did not destroy the
    // channel.
    Pending head = m_queue.takeFirst();
    head.reply.timedOut = timedOut;
    QPointer<ModemChannel> self(this);
    if (head.callback)
        head.callback(head.reply);
    if (self)
        dispatch();
}

void ModemChannel::onTimeout()
{
    // Ignores a time-out that fires when no sent command is waiting.
    if (!m_queue.isEmpty() && m_queue.first().sent)
        complete(true);
}

void ModemChannel::onLost()
{
    // The error text is read first. The queue is then dropped without callbacks, while `m_hold`
    // stays as it was.
    const QString detail = m_port.errorString();
    m_timer.stop();
    m_queue.clear();
    m_held.clear();
    m_transmitting = false;
    m_input.reset();
    emit lost(detail);
}

} // namespace quorvel
