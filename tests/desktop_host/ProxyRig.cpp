/*
 * Builds the shared fixture for tests of ServiceProxy. The constructor makes a temporary home with
 * a numbered language file and preset settings. It opens one channel that plays the service's
 * listening end on the Commands channel and records every text sent there, plus a second channel
 * for sending as the service. It then connects the proxy's signals to lists and counters the tests
 * inspect. Settings are read and written through a fresh RegistryRoutines on the settings file for
 * each call, so values written after construction reach the file at once.
 */
#include "tests/desktop_host/ProxyRig.h"

#include "shared/channel/ChannelMessage.h"
#include "shared/settings/RegistryRoutines.h"

#include <QFile>

namespace quorvel::test {

// Writes TranslationTable::kDesktopFileLines lines "T1", "T2", and so on, each ending in CRLF. A
// text then reads as T plus its line number, so tests can compare text 631 as "T631".
void writeNumberedLanguage(const QString &path)
{
    QByteArray bytes;
    for (int n = 1; n <= TranslationTable::kDesktopFileLines; ++n)
        bytes += "T" + QByteArray::number(n) + "\r\n";
    writeFile(path, bytes);
}

// Short intervals (20, 50 and 10) replace the proxy's default hello, idle-hello and attach-poll
// timing, so tests wait milliseconds rather than real periods.
ServiceProxy::Timing ProxyRig::fastTiming()
{
    ServiceProxy::Timing t;
    t.helloMs = 20;
    t.helloAfterIdleMs = 50;
    t.attachPollMs = 10;
    return t;
}

ProxyRig::ProxyRig(ServiceProxy::Timing timing, const Clock *clock)
    : home(tmp.home())
{
    // The home's folders must exist before the language file and settings are written into them.
    home.ensure();
    writeNumberedLanguage(home.path("Trans/numbered.txt"));
    texts.loadLanguageFile(home.path("Trans/numbered.txt"));
    // These settings are on file before the proxy is constructed, so it finds them from its first
    // read.
    setting("Properties\\TabLineStat", "txtTimeOn", "16:00:00");
    setting("Properties\\TabLineStat", "txtTimeOff", "08:00:00");
    setting("Events\\TabInCommingCall", "chkICViewCD", "1");
    setting("Events\\TabInCommingCall", "cmbCallDisplayStyleIncomming", "1");

    // Acts as the service's listening end: the Commands channel is opened here and every text that
    // arrives is appended to commandsSeen.
    svcCommands = factory.create();
    svcCommands->openChannel(ChannelNo::Commands);
    QObject::connect(svcCommands.get(), &Channel::textArrived,
                     [this](const QString &t) { commandsSeen.append(t); });
    svcSend = factory.create();

    // A null clock falls back to systemClock.
    proxy = std::make_unique<ServiceProxy>(factory, launcher, manager, notifier,
                                           clock ? *clock : systemClock, texts,
                                           RegistryRoutines(home.settingsFile()), timing);
    auto *p = proxy.get();
    QObject::connect(p, &ServiceProxy::statusText, [this](const QString &t) { statusTexts << t; });
    QObject::connect(p, &ServiceProxy::mainStatusText,
                     [this](const QString &t) { mainTexts << t; });
    QObject::connect(p, &ServiceProxy::lineStatusChanged,
                     [this](const LineState &s) { lineStates << s; });
    QObject::connect(p, &ServiceProxy::callStatusChanged,
                     [this](const QString &s) { callStatuses << s; });
    QObject::connect(p, &ServiceProxy::callsReloadRequested, [this] { ++reloads; });
    QObject::connect(p, &ServiceProxy::callControlRequested, [this] { ++controlRequests; });
    QObject::connect(p, &ServiceProxy::unloadRequested, [this] { ++unloads; });
    QObject::connect(p, &ServiceProxy::showRequested, [this] { ++shows; });
    QObject::connect(p, &ServiceProxy::attachFinished, [this] { ++attachDone; });
}

ProxyRig::~ProxyRig() = default;

void ProxyRig::setting(const QString &section, const QString &name, const QString &value)
{
    RegistryRoutines reg(home.settingsFile());
    reg.setSubkey(section);
    reg.setRegistryValue(name, value);
}

QString ProxyRig::setting(const QString &section, const QString &name) const
{
    RegistryRoutines reg(home.settingsFile());
    reg.setSubkey(section);
    // An absent value reads as "<absent>", so a test can tell absence from an empty value with a
    // string comparison.
    return reg.getRegistryValue(name).value_or(QStringLiteral("<absent>"));
}

void ProxyRig::serviceSends(int channel, const QStringList &fields)
{
    // Text is sent only when the channel opens; otherwise it is dropped without a report.
    if (svcSend->openChannel(channel))
        svcSend->sendText(ChannelMessage::join(fields));
}

} // namespace quorvel::test
