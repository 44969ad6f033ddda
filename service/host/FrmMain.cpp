#include "service/host/FrmMain.h"

#include "controls/audio/Wave.h"
#include "controls/modem/Telephony.h"
#include "service/host/LineForm.h"
#include "service/ncid/NcidServer.h"
#include "shared/channel/Channel.h"
#include "shared/channel/ChannelMessage.h"
#include "shared/settings/SettingsCatalogue.h"

#include <QFileInfo>

namespace quorvel {

namespace {
const QString kTabGeneral = QStringLiteral("Properties\\TabGeneral");
} // namespace

int soundDeviceIndexFromName(const Wave &wave, const QString &name)
{
    int index = 0;
    const int count = wave.outputDeviceCount();
    for (int i = 0; i < count; ++i) {
        if (wave.outputDeviceName(i) == name)
            index = i;
    }
    return index;
}

FrmMain::FrmMain(ServiceControls controls, QObject *parent)
    : QObject(parent)
    , m_controls(std::move(controls))
    , m_reg(m_controls.home.settingsFile())
    , m_journal(m_controls.home, *m_controls.clock)
    , m_channelFaults([this](const QString &fault) {
        m_journal.journalWrite(fault, 0, QStringLiteral("ErrChannel"));
    })
{
}

FrmMain::~FrmMain()
{
    if (m_loaded)
        unload();
}

bool FrmMain::isFormLoaded(const QString &name) const
{
    if (name == QLatin1String("frmMain"))
        return m_loaded;
    if (name == QLatin1String("frmLine"))
        return m_lineForm != nullptr;
    if (name == QLatin1String("frmTTS"))
        return m_speechForm != nullptr;
    if (name == QLatin1String("frmCommControl"))
        return m_serialFormLoaded;
    return false;
}

void FrmMain::load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    // Read before anything writes: the first write replaces a damaged file (keeping a copy),
    // and what it could not read must still reach the journal once the journal is on.
    const QStringList settingsProblems = m_reg.lastReadProblems();

    // Channels first, so the desktop can reach the service while the rest loads; a channel
    // that cannot be opened just stays silent.
    if (m_controls.channels) {
        m_udiProc = m_controls.channels->create(this);
        m_uDiTTS = m_controls.channels->create(this);
        connect(m_udiProc.get(), &Channel::textArrived, this, &FrmMain::onProcMessage);
        connect(m_uDiTTS.get(), &Channel::textArrived, this, &FrmMain::onTtsMessage);
        m_channelFaults.watch(m_udiProc.get());
        m_channelFaults.watch(m_uDiTTS.get());
        m_udiProc->openChannel(ChannelNo::Proc);
        m_uDiTTS->openChannel(ChannelNo::Tts);
    }

    // The speech form publishes the voice list the desktop's speech settings offer.
    if (m_controls.makeSpeechForm)
        m_speechForm = m_controls.makeSpeechForm(*this);

    // Language: the service uses entries 1 and 13. A name that leads out of Trans/ is not
    // loaded. Under systemd the service may start before any desktop chose a language: without
    // a table every unknown caller's record would carry an empty result, so the shipped
    // English table stands in.
    const QString language = catalogue::read(m_reg, catalogue::kLanguageFile).value_or(QString());
    const QString languagePath = home().transDir() + '/' + language;
    QString languageFallback;
    if (!language.isEmpty() && home().contains(languagePath, QStringLiteral("Trans"))
        && QFileInfo(languagePath).isFile()) {
        m_texts.loadServiceTexts(languagePath);
    } else {
        const QString english = TranslationTable::desktopDefaultFile();
        QString fallbackPath = home().transDir() + '/' + english;
        if (!QFileInfo(fallbackPath).isFile())
            fallbackPath = DataHome::installedDataDir() + QStringLiteral("/Trans/") + english;
        m_texts.loadServiceTexts(fallbackPath);
        if (language.isEmpty())
            languageFallback = QStringLiteral("No language is selected");
        else
            languageFallback = QStringLiteral("The language file \"") + language
                + QStringLiteral("\" is missing");
        languageFallback += QStringLiteral("; using ") + english;
    }

    // Journal switches before the first line, so a switched-off journal stays empty; problems
    // met reading the settings follow it.
    m_journal.loadSwitches(m_reg);
    m_journal.journalWrite(QStringLiteral("Opening ") + kTitle + QStringLiteral(" Process"));
    for (const QString &problem : settingsProblems)
        m_journal.journalWrite(problem, 0, QStringLiteral("ErrSettings"));
    if (!languageFallback.isEmpty())
        m_journal.journalWrite(languageFallback, 0, QStringLiteral("Language"));

    // Web-access parameters are loaded for the record; nothing serves them.
    web.allowed = catalogue::readBool(m_reg, catalogue::kWebAccess);
    web.port = catalogue::readText(m_reg, catalogue::kWebPort);
    web.protect = catalogue::readBool(m_reg, catalogue::kWebProtect);
    web.userName = catalogue::readText(m_reg, catalogue::kWebUserName);
    web.password = catalogue::readText(m_reg, catalogue::kWebPassword);

    // The network caller-ID feed runs whether or not a modem is there: its clients still get
    // the day's calls.
    m_ncid = std::make_unique<NcidServer>(home(), *m_controls.clock, m_journal);
    reloadCallFeed();

    // Telephony. Without it the service keeps its channels and nothing else.
    Telephony *tapi = m_controls.telephony;
    if (!tapi) {
        m_journal.journalWrite(QStringLiteral("Can't Init Tapi->no telephony layer"));
        return;
    }
    const int init = tapi->initialize();
    if (init != 0) {
        m_journal.journalWrite(QStringLiteral("Can't Init Tapi->") + tapi->errorText(init));
        return;
    }
    m_journal.journalWrite(QStringLiteral("Init Tapi->") + tapi->errorText(init));

    // The computer's sound device for local announcements, read before the line form: opening
    // the line may beep on it. "0" stands for the first device and is replaced by its name so
    // the choice survives a device list that changes order.
    readSoundDevice(true);

    // The automatic on/off times, read before the line form whose schedule uses them.
    timeOn = catalogue::readText(m_reg, catalogue::kTimeOn);
    timeOff = catalogue::readText(m_reg, catalogue::kTimeOff);

    // The line form opens channels 407 to 410 and owns the modem line.
    if (m_controls.makeLineForm)
        m_lineForm = m_controls.makeLineForm(*this);

    // The line state the user left: on, off, or automatic (opened now; the schedule then
    // closes and opens it by the clock).
    const auto lineStat = catalogue::read(m_reg, catalogue::kLineState);
    if (lineStat && m_lineForm) {
        if (*lineStat == QLatin1String("0")) {
            lineOff = false;
            m_lineForm->openLine();
        } else if (*lineStat == QLatin1String("1")) {
            lineOff = true;
        } else if (*lineStat == QLatin1String("2")) {
            automaticMode = true;
            m_lineForm->openLine();
        }
    } else if (lineStat && *lineStat == QLatin1String("1")) {
        lineOff = true;
    } else if (lineStat && *lineStat == QLatin1String("2")) {
        automaticMode = true;
    }
}

void FrmMain::readSoundDevice(bool replaceZero)
{
    Wave *wave = m_controls.localWave;
    QString name = catalogue::readText(m_reg, catalogue::kSoundDevice);
    if (!wave) {
        m_soundDevice = 0;
        return;
    }
    if (replaceZero && name == QLatin1String("0") && wave->outputDeviceCount() > 0) {
        name = wave->outputDeviceName(0);
        catalogue::write(m_reg, catalogue::kSoundDevice, name);
    }
    m_soundDevice = soundDeviceIndexFromName(*wave, name);
}

CallFeed *FrmMain::callFeed() const
{
    return m_ncid.get();
}

void FrmMain::reloadCallFeed()
{
    if (m_ncid)
        m_ncid->apply(NcidSettings::load(m_reg));
}

void FrmMain::unload()
{
    if (!m_loaded)
        return;
    // The line form closes the line as it goes.
    m_lineForm.reset();
    m_speechForm.reset();
    m_ncid.reset();
    m_serialFormLoaded = false;
    m_udiProc.reset();
    m_uDiTTS.reset();
    m_loaded = false;
    emit unloaded();
}

void FrmMain::onProcMessage(const QString &text)
{
    // The message's first field names it; a later desktop may send more fields.
    const QString name = ChannelMessage::split(text).value(0);
    // The channel that carried the message is torn down by the unload: leave its signal first.
    if (name == QLatin1String("UNLOAD"))
        QMetaObject::invokeMethod(this, &FrmMain::unload, Qt::QueuedConnection);
    else if (name == QLatin1String("GETSOUNDINDEX"))
        readSoundDevice(false);
}

void FrmMain::onTtsMessage(const QString &text)
{
    if (m_speechForm)
        m_speechForm->handleRequest(text);
}

} // namespace quorvel
