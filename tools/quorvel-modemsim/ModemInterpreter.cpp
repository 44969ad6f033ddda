/*
 * Simulates a class 8 voice modem for a host on a serial line. feed takes the host's bytes and
 * routes them by mode. In command mode it echoes and collects an AT line, and executeLine runs it
 * command by command. In transmit mode VoiceDataReceiver unpacks voice data into the call's audio;
 * in receive mode only DLE codes are read while pumpReceive sends the caller's voice by the clock;
 * in draining mode bytes wait for finishTransmit. Line events (ring, callerId, farEndAnswer,
 * farEndHangup, callerVoice) move the line state, and all output leaves through ModemOutput.
 */
#include "tools/quorvel-modemsim/ModemInterpreter.h"

#include <QStringList>

namespace quorvel::modemsim {

namespace {

// Modems keep a short command buffer; a longer line is refused as a whole.
constexpr qsizetype kMaxLine = 255;

// Voice settings a class 8 modem keeps, with their power-on values and AT+V...=? ranges.
struct VoiceParameter {
    const char *name;
    const char *initial;
    const char *range;
};
// Copied into m_voiceParameters by reset; Test reports the range, Query the stored text, and Set
// stores the value as given.
constexpr VoiceParameter kVoiceParameters[] = {
    { "+VGT", "128", "(0-255)" }, { "+VGR", "128", "(0-255)" },
    { "+VIT", "0", "(0-255)" },   { "+VSD", "128,50", "(0-255),(0-255)" },
    { "+VRA", "50", "(0-255)" },  { "+VRN", "10", "(0-255)" },
    { "+VTD", "100", "(5-255)" }, { "+VDR", "0,0", "(0-1),(0-255)" },
    { "+VNH", "0", "(0-2)" },     { "+VBT", "0", "(0-255)" },
    { "+VSP", "0", "(0-1)" },     { "+VRID", "0", "(0-1)" },
};

// The S registers reset restores; a register not listed reads back as 0.
QMap<int, int> initialRegisters()
{
    return { { 0, 0 }, { 1, 0 },  { 2, 43 }, { 3, 13 },  { 4, 10 }, { 5, 8 },
             { 6, 2 }, { 7, 50 }, { 8, 2 },  { 10, 14 }, { 12, 50 } };
}

// Printable ASCII is kept and every other byte becomes two hex digits in angle brackets: CR shows
// as <0d>, DLE as <10>.
QString printable(const QByteArray &bytes)
{
    QString out;
    for (char c : bytes) {
        const auto u = uint8_t(c);
        if (u >= 0x20 && u < 0x7F)
            out += QChar(u);
        else
            out += QStringLiteral("<%1>").arg(u, 2, 16, QChar(u'0'));
    }
    return out;
}

} // namespace

ModemInterpreter::ModemInterpreter(ModemProfile profile, ModemOutput &out, const Clock &clock,
                                   Options options)
    : m_profile(std::move(profile))
    , m_out(out)
    , m_clock(clock)
    , m_options(options)
{
    // The constructor runs the same reset that ATZ and AT&F run, setting the power-on settings.
    reset();
}

QString ModemInterpreter::stateName(LineState state)
{
    switch (state) {
    case LineState::OnHook:
        return QStringLiteral("on-hook");
    case LineState::Ringing:
        return QStringLiteral("ringing");
    case LineState::Dialing:
        return QStringLiteral("dialing");
    case LineState::Connected:
        return QStringLiteral("connected");
    case LineState::OffHook:
        return QStringLiteral("off-hook");
    }
    return {};
}

QString ModemInterpreter::resultText(Result result)
{
    switch (result) {
    case Result::Ok:
        return QStringLiteral("OK");
    case Result::Connect:
        return QStringLiteral("CONNECT");
    case Result::Ring:
        return QStringLiteral("RING");
    case Result::NoCarrier:
        return QStringLiteral("NO CARRIER");
    case Result::Error:
        return QStringLiteral("ERROR");
    case Result::NoDialtone:
        return QStringLiteral("NO DIALTONE");
    case Result::Busy:
        return QStringLiteral("BUSY");
    case Result::NoAnswer:
        return QStringLiteral("NO ANSWER");
    case Result::Vcon:
        return QStringLiteral("VCON");
    }
    return {};
}

int ModemInterpreter::resultNumber(Result result)
{
    switch (result) {
    case Result::Ok:
        return 0;
    case Result::Connect:
        return 1;
    case Result::Ring:
        return 2;
    case Result::NoCarrier:
        return 3;
    case Result::Error:
        return 4;
    case Result::NoDialtone:
        return 6;
    case Result::Busy:
        return 7;
    case Result::NoAnswer:
        return 8;
    case Result::Vcon:
        return -1; // no number of its own: sent as text in either form
    }
    return -1;
}

const VoiceMethod &ModemInterpreter::voiceMethod() const
{
    const VoiceMethod *m = m_profile.voiceMethod(m_method);
    // Falls back to the profile's first method when the selected id is not among its methods.
    return m ? *m : m_profile.voiceMethods().first();
}

// ---------------------------------------------------------------------------------------------
// Output

void ModemInterpreter::send(const QByteArray &bytes, const QString &logText)
{
    // The log records whether the host actually got the bytes.
    const bool delivered = m_out.toHost(bytes);
    m_out.logSent(logText, delivered);
}

void ModemInterpreter::event(const QString &text)
{
    m_out.logEvent(text);
}

void ModemInterpreter::sendResult(Result result)
{
    // Quiet mode suppresses every result, RING and the results of line events included.
    if (m_quiet)
        return;
    const QString text = resultText(result);
    // A numeric result is the code and CR, as "0\r" for OK; VCON has no code and goes out as
    // "VCON\r".
    const int number = resultNumber(result);
    // Once splitNextConnect has armed a split, a verbose CONNECT ends in CR only and its LF is
    // held until releaseLineEnd. The exchange disarms the split, so just one CONNECT is split; in
    // numeric mode the split stays armed for a later verbose CONNECT.
    if (m_verbose && result == Result::Connect && m_splitConnectMs >= 0) {
        send("\r\n" + text.toLatin1() + "\r", text + QStringLiteral(" (CR)"));
        m_lineEndHeld = true;
        m_out.lineEndHeld(std::exchange(m_splitConnectMs, -1));
    } else if (m_verbose)
        send("\r\n" + text.toLatin1() + "\r\n", text);
    else if (number >= 0)
        send(QByteArray::number(number) + '\r', QString::number(number));
    else
        send(text.toLatin1() + '\r', text);
}

void ModemInterpreter::sendInfo(const QString &text)
{
    // Information text gets a leading CR LF only in verbose mode; sendLine below always wraps its
    // text, whatever V is set to.
    if (m_verbose)
        send("\r\n" + text.toLatin1() + "\r\n", text);
    else
        send(text.toLatin1() + "\r\n", text);
}

void ModemInterpreter::sendLine(const QString &text)
{
    send("\r\n" + text.toLatin1() + "\r\n", text);
}

// ---------------------------------------------------------------------------------------------
// Host bytes

void ModemInterpreter::feed(const QByteArray &bytes)
{
    // Echo is gathered and flushed before a command runs, so the host sees its line echoed ahead
    // of the response.
    QByteArray echo;
    auto flushEcho = [&] {
        if (!echo.isEmpty()) {
            m_out.toHost(echo);
            echo.clear();
        }
    };
    qsizetype i = 0;
    while (i < bytes.size()) {
        // While draining, all further bytes are queued untouched for finishTransmit to replay.
        if (m_mode == Mode::Draining) {
            m_pending.append(bytes.mid(i));
            break;
        }
        // The data handlers return how many bytes they used, so bytes after an end code are
        // handled in the mode that follows, within the same call.
        if (m_mode == Mode::Transmit) {
            i += feedTransmit(bytes.constData() + i, bytes.size() - i);
            continue;
        }
        if (m_mode == Mode::Receive) {
            i += feedReceive(bytes.constData() + i, bytes.size() - i);
            continue;
        }
        const char c = bytes.at(i++);
        // The byte after a DLE is swallowed and logged; neither it nor the DLE is echoed or added
        // to the line. A DLE at the end of one feed carries over to the next.
        if (m_commandDle) {
            // A shielded code outside voice data (a late DLE ETX, a stray abort): nothing to do.
            m_commandDle = false;
            event(
                QStringLiteral("ignored DLE %1 in command mode").arg(printable(QByteArray(1, c))));
            continue;
        }
        if (c == VoiceDataReceiver::kDle) {
            m_commandDle = true;
            continue;
        }
        // Every other byte is echoed, backspaces and LFs included.
        if (m_echo)
            echo.append(c);
        if (c == '\r') {
            flushEcho();
            executeLine();
        } else if (c == '\n' || c == '\0') {
            // A host ending lines with CR LF: the LF belongs to no command.
        } else if (c == '\b' || c == 0x7F) {
            if (!m_line.isEmpty())
                m_line.chop(1);
        } else if (m_line.size() >= kMaxLine) {
            m_lineOverflow = true;
        } else {
            m_line.append(c);
        }
    }
    flushEcho();
}

void ModemInterpreter::hostOpened()
{
    // Only the half-typed line and a pending DLE are dropped; settings and line state survive a
    // reopen.
    m_line.clear();
    m_lineOverflow = false;
    m_commandDle = false;
    event(QStringLiteral("host opened"));
}

void ModemInterpreter::hostClosed()
{
    event(QStringLiteral("host closed"));
    m_line.clear();
    m_lineOverflow = false;
    m_commandDle = false;
    // finishBlock leaves the mode as Transmit, so the block below still resets it and reports the
    // transmit as ended.
    if (m_mode == Mode::Transmit)
        finishBlock();
    // Reception ends without DLE ETX or OK, as no host is left to read them.
    if (m_mode == Mode::Receive) {
        m_mode = Mode::Command;
        m_out.receiveEnded();
        event(QStringLiteral("vrx end host closed"));
    }
    // Also covers draining, where the queued host bytes are thrown away.
    if (m_mode != Mode::Command) {
        m_mode = Mode::Command;
        m_pending.clear();
        m_receiver.reset();
        m_out.transmitEnded(false);
    }
    // A ringing line stays ringing, so a reopened host can still answer.
    if (m_state != LineState::OnHook && m_state != LineState::Ringing)
        goOnHook(QStringLiteral("host closed port"));
}

void ModemInterpreter::shutdown()
{
    // The running block is flushed first so its audio lands in the call before endCall closes it.
    if (m_mode == Mode::Transmit)
        finishBlock();
    endCall(QStringLiteral("exit"));
}

void ModemInterpreter::executeLine()
{
    // The line is taken and cleared up front, so the next line starts empty whichever way this one
    // returns.
    const QByteArray raw = m_line;
    const bool overflow = m_lineOverflow;
    m_line.clear();
    m_lineOverflow = false;

    qsizetype at = 0;
    // A line without an AT prefix gets no result at all.
    if (!AtCommandParser::findPrefix(raw, &at)) {
        if (!raw.trimmed().isEmpty())
            event(QStringLiteral("ignored line without AT: %1").arg(printable(raw)));
        return;
    }
    const AtCommandLine line = AtCommandParser::parse(raw);
    m_out.logReceived(printable(raw.mid(at)));
    m_out.commandLine(line);
    // An overlong line is still parsed and logged, so the log shows what was sent; it is then
    // answered with ERROR alone.
    if (overflow) {
        event(QStringLiteral("command line longer than %1 characters").arg(kMaxLine));
        sendResult(Result::Error);
        return;
    }
    if (!line.valid) {
        event(QStringLiteral("syntax error: %1").arg(line.error));
        sendResult(Result::Error);
        return;
    }
    // Commands run in order. Error stops the line with a single ERROR and no other result, and
    // Stop skips the rest, so commands after A or D never run.
    Result final = Result::Ok;
    for (const AtCommand &cmd : line.commands) {
        const Step step = execute(cmd, &final);
        if (step == Step::Error) {
            sendResult(Result::Error);
            return;
        }
        if (step == Step::Stop)
            break;
    }
    sendResult(final);
    // The receive flag is read and cleared on every line, so a CONNECT never inherits it from an
    // earlier one. Data mode starts after the result is sent, so CONNECT reaches the host before
    // the first voice byte.
    const bool receive = std::exchange(m_connectIsReceive, false);
    if (final == Result::Connect && m_mode == Mode::Command) {
        if (receive)
            startReceive();
        else
            startTransmit();
    }
}

ModemInterpreter::Step ModemInterpreter::execute(const AtCommand &cmd, Result *final)
{
    // Names starting with + or # are extended commands; everything else is a basic command.
    if (cmd.name.startsWith(u'+') || cmd.name.startsWith(u'#'))
        return executeExtended(cmd, final);
    return executeBasic(cmd, final);
}

ModemInterpreter::Step ModemInterpreter::executeBasic(const AtCommand &cmd, Result *final)
{
    const QString &n = cmd.name;
    if (n == u"A") {
        answer(final);
        return Step::Stop;
    }
    if (n == u"D") {
        // Dialing while a call is ringing, being placed or connected is an error.
        if (m_state == LineState::Ringing || m_state == LineState::Dialing
            || m_state == LineState::Connected)
            return Step::Error;
        if (m_class != u"8") {
            // A data or fax call needs a carrier, and no modem answers on this line.
            event(QStringLiteral("dial outside voice mode: no carrier"));
            *final = Result::NoCarrier;
            return Step::Stop;
        }
        // ATD123; is logged as outgoing 123. The result stays OK; VCON follows only when
        // farEndAnswer is called.
        QString number = cmd.value;
        if (number.endsWith(u';'))
            number.chop(1);
        m_state = LineState::Dialing;
        startCall(QStringLiteral("outgoing ") + number);
        return Step::Stop;
    }
    if (n == u"S") {
        // Register numbers above 255 are refused. A query prints three digits, so S0 holding 0
        // reads 000.
        if (cmd.reg > 255)
            return Step::Error;
        if (cmd.form == AtCommand::Form::Query) {
            sendInfo(QStringLiteral("%1").arg(m_registers.value(cmd.reg, 0), 3, 10, QChar(u'0')));
            return Step::Next;
        }
        // A non-numeric value reads as 0.
        const int value = cmd.value.toInt();
        if (value > 255)
            return Step::Error;
        m_registers.insert(cmd.reg, value);
        return Step::Next;
    }
    // There is no data connection to return to, so O always answers NO CARRIER.
    if (n == u"O") {
        *final = Result::NoCarrier;
        return Step::Stop;
    }
    const std::optional<int> limit = m_profile.basicCommandLimit(n);
    if (n == u"I") {
        const auto lines = m_profile.identification(cmd.value.toInt());
        if (!lines)
            return Step::Error;
        for (const QString &l : *lines)
            sendInfo(l);
        return Step::Next;
    }
    // The profile's limit decides which basic commands exist. Unknown ones, values above the limit
    // and values longer than three characters give ERROR, so E2 fails where E allows 1. An empty
    // value reads as 0, so ATE means E0.
    if (!limit || cmd.value.size() > 3 || cmd.value.toInt() > *limit)
        return Step::Error;
    const int value = cmd.value.toInt();
    if (n == u"E") {
        m_echo = value == 1;
    } else if (n == u"V") {
        m_verbose = value == 1;
    } else if (n == u"Q") {
        m_quiet = value == 1;
    } else if (n == u"H") {
        // H0 hangs up unless the line is idle or ringing; any other value only lifts an on-hook
        // line.
        if (value == 0) {
            if (m_state != LineState::OnHook && m_state != LineState::Ringing)
                goOnHook(QStringLiteral("host hangup"));
        } else if (m_state == LineState::OnHook) {
            m_state = LineState::OffHook;
        }
    } else if (n == u"Z" || n == u"&F") {
        // reset ends any call in progress before restoring the settings.
        reset();
        // A reset ignores the rest of its line.
        return Step::Stop;
    }
    // L, M, X, &C, &D, &K and the like shape a data call or the speaker; nothing to model.
    return Step::Next;
}

ModemInterpreter::Step ModemInterpreter::executeExtended(const AtCommand &cmd, Result *final)
{
    const QString &n = cmd.name;
    using Form = AtCommand::Form;
    // Identity commands answer both the plain form and the query form, as AT+GMI and AT+GMI?.
    auto identity = [&](const QString &text) {
        if (cmd.form != Form::Action && cmd.form != Form::Query)
            return Step::Error;
        sendInfo(text);
        return Step::Next;
    };
    if (n == u"+FMI" || n == u"+GMI")
        return identity(m_profile.manufacturer());
    if (n == u"+FMM" || n == u"+GMM")
        return identity(m_profile.model());
    if (n == u"+FMR" || n == u"+GMR")
        return identity(m_profile.revision());
    if (n == u"+GCAP") {
        if (cmd.form != Form::Action)
            return Step::Error;
        sendInfo(QStringLiteral("+GCAP: +FCLASS,+MS,+ES,+DS"));
        return Step::Next;
    }
    if (n == u"+FCLASS") {
        switch (cmd.form) {
        case Form::Test:
            sendInfo(m_profile.classList());
            return Step::Next;
        case Form::Query:
            sendInfo(m_class);
            return Step::Next;
        case Form::Set:
            if (!m_profile.supportsClass(cmd.value))
                return Step::Error;
            m_class = cmd.value;
            return Step::Next;
        case Form::Action:
            return Step::Error;
        }
    }
    // Only the caller-ID command the profile names is known; the other spelling ends up as ERROR.
    const bool vcid
        = n == u"+VCID" && m_profile.callerIdCommand() == ModemProfile::CallerIdCommand::Vcid;
    const bool hashCid
        = n == u"#CID" && m_profile.callerIdCommand() == ModemProfile::CallerIdCommand::HashCid;
    if (vcid || hashCid) {
        switch (cmd.form) {
        case Form::Test:
            sendInfo(vcid ? QStringLiteral("(0-1)") : QStringLiteral("(0,1)"));
            return Step::Next;
        case Form::Query:
            sendInfo(m_callerIdOn ? QStringLiteral("1") : QStringLiteral("0"));
            return Step::Next;
        case Form::Set:
            if (cmd.value != u"0" && cmd.value != u"1")
                return Step::Error;
            m_callerIdOn = cmd.value == u"1";
            return Step::Next;
        case Form::Action:
            return Step::Error;
        }
    }
    // Every remaining +V command goes to executeVoice, which refuses it outside class 8.
    if (n.startsWith(QStringLiteral("+V")))
        return executeVoice(cmd, final);
    return Step::Error;
}

ModemInterpreter::Step ModemInterpreter::executeVoice(const AtCommand &cmd, Result *final)
{
    using Form = AtCommand::Form;
    const QString &n = cmd.name;
    // Voice commands exist only once the modem is in class 8.
    if (m_class != u"8")
        return Step::Error;

    if (n == u"+VSM") {
        switch (cmd.form) {
        case Form::Test:
            for (const VoiceMethod &m : m_profile.voiceMethods())
                sendInfo(m.listLine());
            return Step::Next;
        case Form::Query:
            sendInfo(QStringLiteral("%1,8000,0,0").arg(voiceMethod().id));
            return Step::Next;
        case Form::Set: {
            // Takes id[,rate]; the rate may be left out, and otherwise must be 8000.
            const QStringList parts = cmd.value.split(u',');
            bool ok = false;
            const int id = parts.value(0).toInt(&ok);
            if (!ok || !m_profile.voiceMethod(id))
                return Step::Error;
            if (parts.size() > 1 && !parts.at(1).isEmpty() && parts.at(1) != u"8000")
                return Step::Error;
            if (m_mode != Mode::Command)
                return Step::Error;
            m_method = id;
            return Step::Next;
        }
        case Form::Action:
            return Step::Error;
        }
    }
    if (n == u"+VLS") {
        switch (cmd.form) {
        case Form::Test:
            sendInfo(QStringLiteral("0,\"\",00000000,00000000,00000000"));
            sendInfo(QStringLiteral("1,\"T\",00000000,00000000,00000000"));
            return Step::Next;
        case Form::Query:
            sendInfo(m_state == LineState::OnHook || m_state == LineState::Ringing
                         ? QStringLiteral("0")
                         : QStringLiteral("1"));
            return Step::Next;
        case Form::Set:
            // +VLS=0 hangs up. +VLS=1 answers a ringing line, ending the command line as ATA does,
            // and otherwise takes the line off hook.
            if (cmd.value == u"0") {
                if (m_state != LineState::OnHook && m_state != LineState::Ringing)
                    goOnHook(QStringLiteral("host hangup"));
                return Step::Next;
            }
            if (cmd.value == u"1") {
                if (m_state == LineState::Ringing) {
                    answer(final);
                    return Step::Stop;
                }
                if (m_state == LineState::OnHook)
                    m_state = LineState::OffHook;
                return Step::Next;
            }
            return Step::Error;
        case Form::Action:
            return Step::Error;
        }
    }
    // +VTX and +VRX answer CONNECT and stop the line, and executeLine then enters transmit or
    // receive mode. Playing is allowed while dialing; recording needs the line off hook or
    // connected.
    if (n == u"+VTX") {
        if (cmd.form != Form::Action)
            return Step::Error;
        if (m_state != LineState::Connected && m_state != LineState::Dialing
            && m_state != LineState::OffHook)
            return Step::Error;
        *final = Result::Connect;
        return Step::Stop;
    }
    if (n == u"+VRX") {
        if (cmd.form != Form::Action)
            return Step::Error;
        if (m_state != LineState::Connected && m_state != LineState::OffHook)
            return Step::Error;
        *final = Result::Connect;
        m_connectIsReceive = true;
        return Step::Stop;
    }
    if (n == u"+VTS") {
        if (cmd.form == Form::Test) {
            sendInfo(QStringLiteral("(0,200-3300),(0,200-3300),(0-255)"));
            return Step::Next;
        }
        // Tones are only logged, and only while the line is in use.
        if (cmd.form != Form::Set || m_state == LineState::OnHook || m_state == LineState::Ringing)
            return Step::Error;
        event(QStringLiteral("tones %1").arg(cmd.value));
        return Step::Next;
    }
    for (const VoiceParameter &p : kVoiceParameters) {
        if (n != QLatin1String(p.name))
            continue;
        switch (cmd.form) {
        case Form::Test:
            sendInfo(QLatin1String(p.range));
            return Step::Next;
        case Form::Query:
            sendInfo(m_voiceParameters.value(n));
            return Step::Next;
        case Form::Set:
            m_voiceParameters.insert(n, cmd.value);
            return Step::Next;
        case Form::Action:
            return Step::Error;
        }
    }
    return Step::Error;
}

void ModemInterpreter::answer(Result *final)
{
    // Answering with no caller gives NO CARRIER when on hook and ERROR when the line is already in
    // use.
    if (m_state != LineState::Ringing) {
        // Nobody is calling: picking up finds no one.
        *final = m_state == LineState::OnHook ? Result::NoCarrier : Result::Error;
        return;
    }
    if (m_class != u"8") {
        // Answered as a data modem: the caller hears modem tones and is dropped.
        event(QStringLiteral("answered outside voice mode: no carrier, the caller is dropped"));
        // No call is started, so this caller gets no call number.
        m_state = LineState::OnHook;
        *final = Result::NoCarrier;
        return;
    }
    // A voice answer opens a call and reports VCON.
    m_state = LineState::Connected;
    startCall(QStringLiteral("incoming"));
    *final = Result::Vcon;
}

void ModemInterpreter::reset()
{
    // Call numbering carries on across a reset, and a ringing line is left ringing.
    if (m_state != LineState::OnHook && m_state != LineState::Ringing)
        goOnHook(QStringLiteral("reset"));
    m_echo = true;
    m_verbose = true;
    m_quiet = false;
    m_class = QStringLiteral("0");
    m_method = m_profile.defaultVoiceMethod();
    m_callerIdOn = false;
    m_registers = initialRegisters();
    m_voiceParameters.clear();
    for (const VoiceParameter &p : kVoiceParameters)
        m_voiceParameters.insert(QLatin1String(p.name), QLatin1String(p.initial));
}

// ---------------------------------------------------------------------------------------------
// Calls

void ModemInterpreter::startCall(const QString &how)
{
    // An open call is closed as replaced first, so each call number is started and ended once.
    if (m_callActive)
        endCall(QStringLiteral("replaced"));
    ++m_callNumber;
    m_callActive = true;
    event(QStringLiteral("call %1 start %2").arg(m_callNumber).arg(how));
    m_out.callStarted(m_callNumber);
}

void ModemInterpreter::endCall(const QString &reason)
{
    if (!m_callActive)
        return;
    // Audio of a voice block still running belongs to the call that is ending.
    if (m_mode == Mode::Transmit && !m_blockBytes.isEmpty()) {
        const QByteArray pcm = voiceMethod().toPcm16(m_blockBytes);
        // The bytes removed are those of the samples converted: 100 samples at one byte each
        // remove 100 bytes, leaving any partial sample in the block.
        m_blockBytes.remove(0, pcm.size() / 2 * voiceMethod().bytesPerSample());
        m_out.callAudio(pcm);
    }
    m_callActive = false;
    // What the caller had still to say goes with the call.
    m_callerVoice.clear();
    event(QStringLiteral("call %1 end %2").arg(m_callNumber).arg(reason));
    m_out.callEnded(m_callNumber, reason);
}

void ModemInterpreter::goOnHook(const QString &reason)
{
    // The call ends before the state changes.
    endCall(reason);
    m_state = LineState::OnHook;
}

bool ModemInterpreter::ring()
{
    // Repeated rings are accepted while ringing, and each one sends RING.
    if (m_state != LineState::OnHook && m_state != LineState::Ringing) {
        event(QStringLiteral("ring ignored: the line is %1").arg(stateName(m_state)));
        return false;
    }
    m_state = LineState::Ringing;
    sendResult(Result::Ring);
    return true;
}

bool ModemInterpreter::callerId(const QString &number, const QString &name)
{
    // Reporting must first be switched on with the profile's command; otherwise nothing is sent
    // and false is returned.
    if (!m_callerIdOn) {
        event(QStringLiteral("caller ID not sent: the host has not switched reporting on (%1)")
                  .arg(m_profile.callerIdCommand() == ModemProfile::CallerIdCommand::Vcid
                           ? QStringLiteral("AT+VCID=1")
                           : QStringLiteral("AT#CID=1")));
        return false;
    }
    // Date and time come from the clock: 3 March at 14:05 gives 0303 and 1405. The lines go out
    // whatever the line state, in the profile's own format.
    const QDateTime now = m_clock.now();
    sendLine(m_profile.callerIdLine(QStringLiteral("DATE"), now.toString(QStringLiteral("MMdd"))));
    sendLine(m_profile.callerIdLine(QStringLiteral("TIME"), now.toString(QStringLiteral("HHmm"))));
    sendLine(m_profile.callerIdLine(QStringLiteral("NMBR"), number));
    if (!name.isEmpty())
        sendLine(m_profile.callerIdLine(QStringLiteral("NAME"), name));
    return true;
}

void ModemInterpreter::splitNextConnect(int ms)
{
    // A negative delay is taken as 0; the split applies to the next verbose CONNECT only.
    m_splitConnectMs = qMax(0, ms);
    event(QStringLiteral("next CONNECT split, LF after %1 ms").arg(m_splitConnectMs));
}

void ModemInterpreter::releaseLineEnd()
{
    // Does nothing unless an LF is being held.
    if (!std::exchange(m_lineEndHeld, false))
        return;
    send("\n", QStringLiteral("(LF)"));
    // The line's audio reaches the host from now on.
    if (m_mode == Mode::Receive)
        m_rxStartMs = m_clock.monotonicMs();
}

void ModemInterpreter::callerVoice(const QByteArray &pcm16)
{
    // Queued voice is played out by pumpReceive at 8 samples a millisecond and dropped when the
    // call ends.
    m_callerVoice.append(pcm16);
    event(QStringLiteral("caller voice %1 samples").arg(pcm16.size() / 2));
}

bool ModemInterpreter::farEndHangup()
{
    switch (m_state) {
    case LineState::Ringing:
        // The caller gives up before the answer: the rings just stop.
        m_state = LineState::OnHook;
        // No call had started, so none is ended and the host gets no result.
        event(QStringLiteral("caller gave up"));
        return true;
    case LineState::Dialing:
    case LineState::Connected:
        // DLE b goes out before endCall, while the state still lets sendEvent send it. The line
        // stays off hook, so the host must hang up itself, and a running voice transfer carries
        // on.
        sendEvent('b');
        endCall(QStringLiteral("far end hangup"));
        m_state = LineState::OffHook;
        return true;
    case LineState::OnHook:
    case LineState::OffHook:
        break;
    }
    event(QStringLiteral("hangup ignored: the line is %1").arg(stateName(m_state)));
    return false;
}

bool ModemInterpreter::farEndAnswer()
{
    // Only an outgoing call being dialed can be answered by the far end.
    if (m_state != LineState::Dialing) {
        event(QStringLiteral("answer ignored: the line is %1").arg(stateName(m_state)));
        return false;
    }
    m_state = LineState::Connected;
    event(QStringLiteral("far end answered"));
    sendResult(Result::Vcon);
    return true;
}

bool ModemInterpreter::sendEvent(char code)
{
    // Shielded events need a line in use; on hook or ringing they are refused and logged.
    if (m_state == LineState::OnHook || m_state == LineState::Ringing) {
        event(QStringLiteral("DLE %1 not sent: the line is %2")
                  .arg(QChar(code))
                  .arg(stateName(m_state)));
        return false;
    }
    QByteArray bytes;
    bytes.append(VoiceDataReceiver::kDle).append(code);
    send(bytes, QStringLiteral("DLE %1").arg(QChar(code)));
    return true;
}

// ---------------------------------------------------------------------------------------------
// Voice data

void ModemInterpreter::startTransmit()
{
    m_mode = Mode::Transmit;
    m_receiver.reset();
    m_blockBytes.clear();
    m_blockTotal = 0;
    m_blockFirstByte = true;
    const VoiceMethod &m = voiceMethod();
    event(QStringLiteral("vtx start %1 \"%2\"").arg(m.id).arg(m.name));
    // The output gets the method's byte rate: 8000 samples a second times its bytes per sample.
    m_out.transmitStarted(8000 * m.bytesPerSample());
}

qsizetype ModemInterpreter::feedTransmit(const char *data, qsizetype size)
{
    const VoiceDataReceiver::Chunk chunk = m_receiver.feed(data, size);
    if (!chunk.audio.isEmpty()) {
        // The first byte of a block is checked for a stray LF left by a CR LF after AT+VTX; it is
        // still kept as audio.
        if (m_blockFirstByte && chunk.audio.at(0) == '\n')
            event(QStringLiteral("voice data starts with LF: the host ended AT+VTX with CR LF, "
                                 "the LF is taken as a sample"));
        m_blockFirstByte = false;
        m_blockBytes.append(chunk.audio);
        m_blockTotal += chunk.audio.size();
        m_out.transmitProgress(chunk.audio.size());
    }
    for (char c : chunk.controls) {
        // A clear request is reported, but the bytes already collected for the block stay.
        if (c == VoiceDataReceiver::kCan) {
            event(QStringLiteral("vtx clear"));
            m_out.transmitCleared();
        } else {
            event(QStringLiteral("vtx control DLE %1").arg(printable(QByteArray(1, c))));
        }
    }
    switch (chunk.end) {
    case VoiceDataReceiver::End::None:
        break;
    case VoiceDataReceiver::End::Finish:
        finishBlock();
        // With holdTransmitEnd the OK is held back and host bytes queue until finishTransmit; an
        // abort always answers at once.
        if (m_options.holdTransmitEnd) {
            m_mode = Mode::Draining;
            m_out.transmitEnded(true);
        } else {
            m_mode = Mode::Command;
            m_out.transmitEnded(false);
            sendResult(Result::Ok);
        }
        break;
    case VoiceDataReceiver::End::Abort:
        finishBlock();
        m_mode = Mode::Command;
        m_out.transmitEnded(false);
        sendResult(Result::Ok);
        break;
    }
    // Bytes past the end code are left for feed to handle in the new mode.
    return chunk.consumed;
}

void ModemInterpreter::finishBlock()
{
    const VoiceMethod &m = voiceMethod();
    QString note;
    // The odd-count note uses all bytes of the block: 2001 bytes at 2 bytes a sample give 1000
    // samples and the note.
    if (m_blockTotal % m.bytesPerSample() != 0)
        note = QStringLiteral(" (odd byte count: the last byte is not a whole sample)");
    event(QStringLiteral("vtx end bytes=%1 samples=%2%3")
              .arg(m_blockTotal)
              .arg(m_blockTotal / m.bytesPerSample())
              .arg(note));
    if (!m_blockBytes.isEmpty()) {
        const QByteArray pcm = m.toPcm16(m_blockBytes);
        // Without a call the audio is only logged.
        if (m_callActive)
            m_out.callAudio(pcm);
        else if (!pcm.isEmpty())
            event(
                QStringLiteral("%1 samples played to an empty line (no call)").arg(pcm.size() / 2));
    }
    // The mode is left alone; callers set it.
    m_blockBytes.clear();
    m_receiver.reset();
}

// ---------------------------------------------------------------------------------------------
// Voice reception

void ModemInterpreter::startReceive()
{
    m_mode = Mode::Receive;
    // Due samples are counted from this moment.
    m_rxStartMs = m_clock.monotonicMs();
    m_rxSent = 0;
    m_rxSilentRun = 0;
    m_rxSilenceReported = false;
    m_rxDle = false;
    const VoiceMethod &m = voiceMethod();
    event(QStringLiteral("vrx start %1 \"%2\"").arg(m.id).arg(m.name));
    m_out.receiveStarted();
}

qint64 ModemInterpreter::silenceSamples() const
{
    // "+VSD=<sensitivity>,<tenths>"; 0 tenths switches detection off.
    const QStringList parts = m_voiceParameters.value(QStringLiteral("+VSD")).split(u',');
    bool ok = false;
    const int tenths = parts.value(1).toInt(&ok);
    // Tenths of a second at 8000 Hz are 800 samples each, so the power-on +VSD=128,50 gives 40000
    // samples, five seconds. A missing or non-numeric second part also gives 50 tenths, and 0
    // turns detection off.
    return ok ? qint64(tenths) * 800 : 50 * 800;
}

void ModemInterpreter::pumpReceive()
{
    // Nothing is sent while the CONNECT's LF is held.
    if (m_mode != Mode::Receive || m_lineEndHeld)
        return;
    // Samples due are elapsed milliseconds times 8, less those already sent: after 250 ms with
    // 1500 sent, 500 are due.
    const qint64 due = (m_clock.monotonicMs() - m_rxStartMs) * 8 - m_rxSent;
    if (due <= 0)
        return;
    // Queued caller voice goes first and zeros fill the rest, so the host gets a steady stream
    // even while the caller is quiet.
    QByteArray pcm = m_callerVoice.left(due * 2);
    m_callerVoice.remove(0, pcm.size());
    pcm.append(QByteArray((due * 2) - pcm.size(), '\0')); // the line's silence
    const auto *samples = reinterpret_cast<const qint16 *>(pcm.constData());
    const qint64 limit = silenceSamples();
    // The silent run spans calls to pumpReceive; any sample beyond kSilenceLevel either way resets
    // it and re-arms the report.
    for (qint64 i = 0; i < due; ++i) {
        if (samples[i] > kSilenceLevel || samples[i] < -kSilenceLevel) {
            m_rxSilentRun = 0;
            m_rxSilenceReported = false;
        } else {
            ++m_rxSilentRun;
        }
    }
    m_rxSent += due;
    QByteArray bytes = voiceMethod().fromPcm16(pcm);
    QByteArray shielded;
    shielded.reserve(bytes.size() + 16);
    // Each DLE in the audio is doubled so the host does not read it as a shielded code.
    for (char c : std::as_const(bytes)) {
        shielded.append(c);
        if (c == VoiceDataReceiver::kDle)
            shielded.append(c);
    }
    m_out.toHost(shielded);
    // DLE s goes out once per silent stretch, after the audio that completed it.
    if (limit > 0 && !m_rxSilenceReported && m_rxSilentRun >= limit) {
        m_rxSilenceReported = true;
        sendEvent('s');
    }
}

qsizetype ModemInterpreter::feedReceive(const char *data, qsizetype size)
{
    for (qsizetype i = 0; i < size; ++i) {
        const char c = data[i];
        // m_rxDle carries a DLE split across two feeds.
        if (!m_rxDle) {
            // Anything but a DLE is line noise from the host while the modem talks.
            m_rxDle = c == VoiceDataReceiver::kDle;
            continue;
        }
        m_rxDle = false;
        // DLE ! and DLE DC4 both end reception, and the rest of the bytes goes back to command
        // mode.
        if (c == '!' || c == VoiceDataReceiver::kDc4) {
            endReceive(c == '!' ? QStringLiteral("DLE !") : QStringLiteral("DLE DC4"));
            return i + 1;
        }
        event(QStringLiteral("vrx ignored DLE %1").arg(printable(QByteArray(1, c))));
    }
    return size;
}

void ModemInterpreter::endReceive(const QString &reason)
{
    // A held LF is sent first and one last pump sends any audio due, so DLE ETX follows the final
    // sample and OK follows DLE ETX.
    releaseLineEnd();
    pumpReceive();
    m_mode = Mode::Command;
    event(QStringLiteral("vrx end %1 samples=%2").arg(reason).arg(m_rxSent));
    m_out.receiveEnded();
    send(QByteArray("\x10\x03", 2), QStringLiteral("DLE ETX"));
    sendResult(Result::Ok);
}

void ModemInterpreter::finishTransmit()
{
    // Does nothing unless a transmit end is being held.
    if (m_mode != Mode::Draining)
        return;
    m_mode = Mode::Command;
    sendResult(Result::Ok);
    // m_pending is emptied before the replay because the replayed bytes can start and end another
    // held block and queue into it again.
    const QByteArray rest = m_pending;
    m_pending.clear();
    if (!rest.isEmpty())
        feed(rest);
}

} // namespace quorvel::modemsim
