#include "desktop/host/DeskStartup.h"

#include "desktop/host/ServiceManager.h"
#include "desktop/host/ServiceManagerControl.h"
#include "desktop/host/ServiceProxy.h"
#include "desktop/host/SingleInstanceLock.h"
#include "desktop/host/StartupProbe.h"
#include "desktop/notify/Notifier.h"
#include "shared/common/HomeLinks.h"
#include "shared/contacts/GreetingFiles.h"
#include "shared/settings/ScheduleTime.h"
#include "shared/settings/SettingsCatalogue.h"
#include "shared/translation/TranslationTable.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QTime>

#include <cerrno>
#include <cstdio>

namespace quorvel {

namespace {
constexpr int kWelcome = 390;
constexpr int kSettingUp = 391;
constexpr int kCheckingSpeech = 392;
constexpr int kInstallingService = 393;
constexpr int kServiceInstalled = 394;
constexpr int kCheckSettings = 395;
constexpr int kReady = 396;
} // namespace

DeskStartup::DeskStartup(DataHome home, RegistryRoutines settings, TranslationTable &texts,
                         Notifier &notifier, ServiceManagerControl &control, StartupProbe &probe,
                         SingleInstanceLock &lock, ServiceProxy &proxy, int tenthMs,
                         QObject *parent)
    : QObject(parent)
    , m_home(std::move(home))
    , m_settings(std::move(settings))
    , m_texts(texts)
    , m_notifier(notifier)
    , m_control(control)
    , m_probe(probe)
    , m_lock(lock)
    , m_proxy(proxy)
    , m_tenthMs(tenthMs)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &DeskStartup::next);
}

DeskStartup::Switch DeskStartup::parseCommandLine(const QStringList &arguments)
{
    const QString line = arguments.join(QLatin1Char(' '));
    if (line == QLatin1String("-uis"))
        return Switch::RemoveService;
    if (line == QLatin1String("-uia"))
        return Switch::CloseRunning;
    if (line == QLatin1String("-st"))
        return Switch::Hidden;
    return Switch::Normal;
}

int DeskStartup::loadLanguage(const DataHome &home, RegistryRoutines settings,
                              TranslationTable &texts, const QString &shippedData)
{
    const QString name = catalogue::readText(settings, catalogue::kLanguageFile);
    const QString path = home.transDir() + QLatin1Char('/') + name;
    // A name leading out of Trans/ is taken as a missing file.
    const int chosen
        = home.contains(path, QStringLiteral("Trans")) ? texts.loadLanguageFile(path) : ENOENT;
    if (chosen == 0 || chosen == TranslationTable::kErrorEndOfFile)
        return chosen;
    // Without a language every menu, button and label is blank. The chosen file may have been
    // deleted, or the data home was read-only at the first start and never got its copy of
    // English: the English the program ships with stands in.
    const QString english = TranslationTable::desktopDefaultFile();
    for (const QString &fallback : { home.transDir() + QLatin1Char('/') + english,
                                     shippedData + QStringLiteral("/Trans/") + english }) {
        if (fallback == path)
            continue;
        const int result = texts.loadLanguageFile(fallback);
        if (result == 0 || result == TranslationTable::kErrorEndOfFile)
            break;
    }
    return chosen;
}

QString DeskStartup::speechMissingMessage()
{
    return QStringLiteral("Calls are not announced by speech: the espeak-ng speech engine or its "
                          "voice data is missing. Sounds still play.\r\n"
                          "Install the Debian package \"espeak-ng-data\" (for example with "
                          "\"sudo apt install espeak-ng-data\").\r\n"
                          "After installation run ")
        + ServiceProxy::kAppTitle + QStringLiteral(" again.");
}

void DeskStartup::warnSpeechMissing()
{
    // Speech only announces calls; screening and sound files work without it, so the start
    // goes on and the user learns which package brings it back.
    const QString message = speechMissingMessage();
    std::fprintf(stderr, "quordesk: %s\n",
                 QString(message)
                     .replace(QLatin1String("\r\n"), QLatin1String(" "))
                     .toLocal8Bit()
                     .constData());
    m_notifier.showBalloon(ServiceProxy::kAppTitle, message, Notifier::Icon::Warning,
                           Notifier::kBalloonMs);
}

QString DeskStartup::fillPlaceholder(QString text, const QString &value)
{
    const int at = text.indexOf(QLatin1String("<%S>"));
    if (at >= 0)
        text.replace(at, 4, value);
    return text;
}

bool DeskStartup::firstStartDone(RegistryRoutines settings)
{
    return catalogue::readBool(settings, catalogue::kFirstStartDone);
}

void DeskStartup::balloon(int entry, int icon, const QString &placeholder)
{
    QString text = m_texts.entry(entry);
    if (!placeholder.isNull())
        text = fillPlaceholder(text, placeholder);
    m_notifier.showBalloon(ServiceProxy::kAppTitle, text,
                           icon == 2 ? Notifier::Icon::Warning : Notifier::Icon::Information,
                           Notifier::kBalloonMs);
}

void DeskStartup::run(Switch sw)
{
    switch (sw) {
    case Switch::RemoveService:
        m_proxy.load(false);
        m_control.unInstallRunServ([this](const ServiceManagerControl::Outcome &) {
            // Whatever the removal answered, the switch ends one second later.
            runSteps({ [] { return 10; },
                       [this] {
                           finish(Outcome::Quit);
                           return 0;
                       } });
        });
        return;
    case Switch::CloseRunning:
        m_proxy.load(false);
        m_proxy.unLoadApp();
        finish(Outcome::Quit);
        return;
    case Switch::Normal:
    case Switch::Hidden:
        normalStart(sw == Switch::Hidden);
        return;
    }
}

void DeskStartup::normalStart(bool hidden)
{
    if (!m_lock.tryLock()) {
        // Started again from the launcher while the window sits in the tray or minimised: the
        // running copy comes to the front, this one goes.
        m_proxy.showApp();
        finish(Outcome::Quit);
        return;
    }
    loadLanguage(m_home, m_settings, m_texts);
    // Every window and message box made from here on is mirrored, dialogs included.
    if (m_texts.rightToLeft())
        QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    m_linksWarning = refusedLinksWarning();
    if (!firstStartDone(m_settings)) {
        firstStart();
        return;
    }
    // Starting the line service withdraws any balloon up, so the warnings wait until it runs.
    connect(&m_proxy, &ServiceProxy::attachFinished, this, &DeskStartup::startWarnings,
            Qt::SingleShotConnection);
    afterChecks(hidden);
}

void DeskStartup::startWarnings()
{
    QList<Step> steps;
    if (!m_linksWarning.isEmpty())
        steps.append([this] {
            showLinksWarning();
            return 50;
        });
    if (!m_probe.speechEngineInstalled())
        steps.append([this] {
            warnSpeechMissing();
            return 0;
        });
    runSteps(std::move(steps));
}

void DeskStartup::showLinksWarning()
{
    m_notifier.showBalloon(ServiceProxy::kAppTitle, m_linksWarning, Notifier::Icon::Warning,
                           Notifier::kBalloonMs);
}

QString DeskStartup::refusedLinksWarning() const
{
    // Calls and files behind such a link are neither shown nor kept: the user must hear of it
    // now, not find it in the journal after the calls are gone.
    const QStringList refused = HomeLinks::refusedLinks(m_home.root());
    if (refused.isEmpty())
        return QString();
    for (const QString &line : refused)
        std::fprintf(stderr, "quordesk: %s\n", line.toLocal8Bit().constData());
    return QStringLiteral("Links in the data home that are not followed:\n")
        + refused.join(QLatin1Char('\n'));
}

void DeskStartup::afterChecks(bool hidden)
{
    const Outcome show = hidden ? Outcome::ShowMainHidden : Outcome::ShowMain;
    const bool wantsService = catalogue::readBool(m_settings, catalogue::kRunAsService);
    if (!wantsService || m_control.manager().isInstalled()) {
        finish(show);
        return;
    }
    runSteps({ [this] {
                  balloon(kInstallingService);
                  return 20;
              },
               [this, show] {
                   catalogue::write(m_settings, catalogue::kRunAsService, true);
                   m_proxy.load(false);
                   m_control.installRunServ(
                       ServiceManager::kSystemAccount,
                       [this, show](const ServiceManagerControl::Outcome &outcome) {
                           // Only a service that really runs is announced as installed; without
                           // one the line service runs as our child, as the main window finds.
                           if (!outcome.ok) {
                               m_notifier.showBalloon(ServiceProxy::kAppTitle, outcome.message,
                                                      Notifier::Icon::Warning,
                                                      Notifier::kBalloonMs);
                               finish(show);
                               return;
                           }
                           balloon(kServiceInstalled, 1, ServiceProxy::kAppTitle);
                           runSteps({ [] { return 50; },
                                      [this, show] {
                                          finish(show);
                                          return 0;
                                      } });
                       });
                   return -1;
               } });
}

void DeskStartup::firstStart()
{
    // The line service reads these as it starts and at every call, so they are written before
    // it runs. Machine answering can be switched on without the events dialog ever saving a
    // greeting; a greeting chosen before the first start (by hand, by a script) is kept.
    catalogue::write(m_settings, catalogue::kSoundDevice, m_probe.firstPlaybackDevice());
    catalogue::write(m_settings, catalogue::kTimeOn,
                     ScheduleTime::toText(catalogue::kFirstStartTimeOn));
    catalogue::write(m_settings, catalogue::kTimeOff,
                     ScheduleTime::toText(catalogue::kFirstStartTimeOff));
    if (catalogue::readText(m_settings, catalogue::kGreeting).trimmed().isEmpty())
        catalogue::write(m_settings, catalogue::kGreeting,
                         QString::fromLatin1(GreetingFiles::kDefaultGreeting));
    catalogue::write(m_settings, catalogue::kFirstStartDone, true);
    // Calls ring from the first second: the window, and with it the line service, comes now.
    // The welcome follows once the service is started, whose start withdraws any balloon up.
    connect(&m_proxy, &ServiceProxy::attachFinished, this, &DeskStartup::welcome,
            Qt::SingleShotConnection);
    // The first start always shows the window, whatever the command line.
    finish(Outcome::ShowMain);
}

void DeskStartup::welcome()
{
    QList<Step> steps;
    if (!m_linksWarning.isEmpty())
        steps.append([this] {
            showLinksWarning();
            return 50;
        });
    steps.append({ [this] {
                      balloon(kWelcome);
                      return 50;
                  },
                   [this] {
                       balloon(kSettingUp);
                       return 20;
                   },
                   [this] {
                       balloon(kCheckingSpeech);
                       return 20;
                   },
                   [this] {
                       // A balloon replaces the one before it: the warning gets its own time.
                       if (m_probe.speechEngineInstalled())
                           return 0;
                       warnSpeechMissing();
                       return 50;
                   },
                   [this] {
                       balloon(kCheckSettings, 2);
                       return 35;
                   },
                   [this] {
                       balloon(kReady, 1, ServiceProxy::kAppTitle);
                       return 0;
                   } });
    runSteps(std::move(steps));
}

void DeskStartup::runSteps(QList<Step> steps)
{
    m_steps = std::move(steps);
    next();
}

void DeskStartup::next()
{
    while (!m_steps.isEmpty()) {
        const Step step = m_steps.takeFirst();
        const int tenths = step();
        // A step that goes on by itself (it finished, or waits for an answer that runs new
        // steps) ends this run; steps it has started already are left alone.
        if (tenths < 0)
            return;
        if (tenths > 0 && !m_steps.isEmpty()) {
            m_timer.start(tenths * m_tenthMs);
            return;
        }
    }
}

void DeskStartup::finish(Outcome outcome)
{
    if (m_done)
        return;
    m_done = true;
    m_steps.clear();
    m_timer.stop();
    emit finished(outcome);
}

} // namespace quorvel
