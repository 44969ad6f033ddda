#include "service/line/LineConnection.h"

#include "controls/audio/Wave.h"
#include "controls/modem/Telephony.h"
#include "service/host/FrmMain.h"
#include "service/host/SerialLink.h"
#include "service/host/ServiceControls.h"
#include "service/host/Waits.h"
#include "service/line/LineDeviceSearch.h"
#include "shared/journal/Journal.h"
#include "shared/settings/RegistryRoutines.h"
#include "shared/settings/SettingsCatalogue.h"

namespace quorvel {

namespace {
const QString kTabDevices = QStringLiteral("Properties\\TabDevices");
const QString kTabGeneral = QStringLiteral("Properties\\TabGeneral");
} // namespace

LineConnection::LineConnection(FrmMain &main, SerialCallSink &sink)
    : m_main(main)
    , m_sink(sink)
    , m_tapi(main.controls().telephony)
    , m_localWave(main.controls().localWave)
    , m_journal(main.journal())
{
}

LineConnection::~LineConnection() = default;

void LineConnection::releaseComm()
{
    m_comm.reset();
}

void LineConnection::journal(const QString &text, long long code, const QString &tag) const
{
    m_journal.journalWrite(text, code, tag);
}

void LineConnection::waitClosed(const std::function<bool()> &stillOpen, const QString &what,
                                const QString &tag) const
{
    // A pause that lets no event in, as the open and close steps must not be entered twice;
    // bounded, since a modem that hangs would otherwise hang the whole service with it.
    for (int i = 0; i < kCloseWaitTenths && stillOpen(); ++i)
        pauseTenths(1);
    if (stillOpen())
        journal(what + QStringLiteral(" still reports open after ")
                    + QString::number(kCloseWaitTenths / 10) + QStringLiteral(" seconds; going on"),
                0, tag);
}

bool LineConnection::serialListening() const
{
    return m_comm && m_comm->isPortOpen();
}

bool LineConnection::listens() const
{
    if (!m_tapi)
        return false;
    if (m_tapiCallerID)
        return m_tapi->isLineOpen();
    // In serial caller-ID mode the telephony line is open only while it holds a call taken
    // over from the port: the line is in use, not closed.
    return serialListening() || m_tapi->isLineOpen();
}

bool LineConnection::ensureCommControl()
{
    if (m_comm)
        return true;
    if (m_main.controls().makeCommControl)
        m_comm = m_main.controls().makeCommControl(m_main, m_sink);
    if (!m_comm)
        journal(QStringLiteral("Serial caller ID is not available; the line stays closed"), 0,
                QStringLiteral("LineOpen:CommConnect"));
    return m_comm != nullptr;
}

void LineConnection::setClosed()
{
    m_status = 1;
    m_open = false;
}

void LineConnection::markOpen()
{
    m_status = 0;
    m_open = true;
}

bool LineConnection::takeSkipPlayDone()
{
    const bool skip = m_skipPlayDone;
    m_skipPlayDone = false;
    return skip;
}

int LineConnection::chooseDevice()
{
    RegistryRoutines reg(m_main.reg().store());
    reg.setSubkey(kTabDevices);
    const QString stored = reg.getRegistryValue(QStringLiteral("cmbModemDev"), QString());
    const LineDeviceSearch::Choice choice = LineDeviceSearch::find(*m_tapi, stored);
    // The same device found again is no news: only a change reaches the journal.
    if (choice.details != m_journalledDetails) {
        m_journalledDetails = choice.details;
        for (const QString &details : choice.details)
            journal(details);
    }
    m_tapi->setLineIndex(choice.index);
    const LineDeviceCaps caps = m_tapi->getDeviceCaps();
    // With no modem plugged in there is no name to store; keep the user's choice.
    if (m_tapi->deviceCount() > 0 && !caps.name.isEmpty() && caps.name != stored)
        reg.setRegistryValue(QStringLiteral("cmbModemDev"), caps.name);

    // The caller-ID dialog shows the same default, so OK there without a change changes nothing.
    m_tapiCallerID = catalogue::readBool(reg, catalogue::kCallerIdFromTelephony);
    m_modemCommand = catalogue::readText(reg, catalogue::kCallerIdCommand);
    return choice.index;
}

void LineConnection::open(int index)
{
    m_tapi->setLineIndex(index);
    m_tapi->getDeviceCaps();
    m_lineDevice = index;

    const int r = m_tapi->lineOpen(Telephony::kPrivilegeOwner, Telephony::kMediaService);
    journal(m_tapi->errorText(r), r,
            QStringLiteral("OpenLine:Tapi1.LineOpen(") + QString::number(index) + ')');

    bool listening = r == 0;
    if (!m_tapiCallerID) {
        listening = false;
        if (r == 0) {
            if (m_commPort == 0)
                m_commPort = m_tapi->getDeviceID(Telephony::kDeviceClassComm);
            // The serial form needs the port the telephony line holds: hand it over.
            m_tapi->lineClose();
            m_tapi->lineShutdown();
            waitClosed([this]() { return m_tapi->isLineOpen(); }, QStringLiteral("The modem line"),
                       QStringLiteral("LineOpen:errOpenTheLine"));
            pauseTenths(15);
            if (ensureCommControl()) {
                m_comm->commConnect(m_commPort, m_modemCommand);
                listening = serialListening();
            }
        } else {
            journal(QStringLiteral("Can't open comm without TAPI"), 0,
                    QStringLiteral("LineOpen:CommConnect"));
        }
    }

    if (!listening) {
        setClosed();
        return;
    }
    markOpen();

    RegistryRoutines reg(m_main.reg().store());
    reg.setSubkey(kTabGeneral);
    if (reg.getRegistryValue(QStringLiteral("chkModemSoundControl"), QString())
            == QLatin1String("1")
        && m_localWave) {
        // Only a beep that really plays will report its end.
        if (m_localWave->playFile(m_main.home().beepFile(), m_main.soundDeviceIndex()) == 0)
            m_skipPlayDone = true;
    }
}

void LineConnection::close()
{
    if (!m_tapiCallerID && m_comm)
        m_comm->commDisconnect();
    if (!m_tapi || !m_tapi->isLineOpen()) {
        setClosed();
        return;
    }
    int r = m_tapi->lineClose();
    if (r != 0)
        journal(m_tapi->errorText(r), r, QStringLiteral("CloseLine:Tapi1.LineClose"));
    r = m_tapi->lineShutdown();
    if (r != 0)
        journal(m_tapi->errorText(r), r, QStringLiteral("CloseLine:Tapi1.LineShutdown"));
    setClosed();
    journal(m_tapi->errorText(r), r, QStringLiteral("CloseLine"));
}

void LineConnection::lost()
{
    if (!m_tapiCallerID && m_comm)
        m_comm->commDisconnect();
    setClosed();
}

void LineConnection::handBack()
{
    if (!m_tapiCallerID && m_comm)
        m_comm->commCloseTapi();
}

void LineConnection::takeOver()
{
    if (!m_tapi)
        return;
    // From the fourth ring on the serial form asks at every ring; once the telephony line
    // holds the call there is nothing left to take over.
    if (m_tapi->isLineOpen())
        return;

    int r = 0;
    for (int attempt = 1; attempt <= kTakeoverAttempts; ++attempt) {
        if (m_comm) {
            m_comm->commDisconnect();
            waitClosed([this]() { return m_comm->isPortOpen(); }, QStringLiteral("The serial port"),
                       QStringLiteral("ErretTapiFromComm"));
        }
        pauseTenths(5);
        r = m_tapi->lineOpen(Telephony::kPrivilegeTakeOver, Telephony::kMediaTakeOver);
        if (r == 0)
            break;
        journal(m_tapi->errorText(r), r, QStringLiteral("GetTapiFromComm:Tapi1.LineOpen"));
    }
    journal(m_tapi->errorText(r), r, QStringLiteral("GetTapiFromComm:Tapi1.LineOpen"));

    // A takeover that failed for good must not leave the line deaf: the serial port listens
    // again for the next call.
    if (r != 0 && m_comm)
        m_comm->commConnect(m_commPort, m_modemCommand);
}

} // namespace quorvel
