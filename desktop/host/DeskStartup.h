#pragma once

#include "shared/common/DataHome.h"
#include "shared/settings/RegistryRoutines.h"

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>

namespace quorvel {

class Notifier;
class ServiceManagerControl;
class ServiceProxy;
class SingleInstanceLock;
class StartupProbe;
class TranslationTable;

// The desktop program's start: the command-line switches, the second-copy check, the language,
// the first-start sequence, the speech-engine check, and installing the service when the user
// chose it. It ends by saying what the program does next (finished); only the first start's
// welcome balloons come after that, beside the running line service. Every pause between its
// steps is a timer, so the program's events keep flowing while it waits.
class DeskStartup : public QObject {
    Q_OBJECT
public:
    enum class Switch {
        Normal,
        Hidden, // "-st": started at logon, only the tray icon shows
        RemoveService, // "-uis"
        CloseRunning, // "-uia"
    };
    enum class Outcome {
        Quit, // nothing to show: a maintenance switch, or a second copy
        ShowMain,
        ShowMainHidden,
    };

    // `tenthMs`: the length of a tenth of a second in the pauses between steps.
    DeskStartup(DataHome home, RegistryRoutines settings, TranslationTable &texts,
                Notifier &notifier, ServiceManagerControl &control, StartupProbe &probe,
                SingleInstanceLock &lock, ServiceProxy &proxy, int tenthMs = 100,
                QObject *parent = nullptr);

    // The whole command line (the arguments after the program's name, joined by blanks) must
    // be the switch, case and all: "-ST", "/st" and "-st " are normal starts.
    static Switch parseCommandLine(const QStringList &arguments);
    // Loads the language named by Language\"Select" ("eng.txt" when absent) from Trans/; a name
    // leading out of Trans/ is not loaded. When the chosen file cannot be read, English stands
    // in: Trans/eng.txt, else the one shipped in `shippedData`. Returns the result of loading
    // the chosen file.
    static int loadLanguage(const DataHome &home, RegistryRoutines settings,
                            TranslationTable &texts,
                            const QString &shippedData = DataHome::installedDataDir());
    static QString speechMissingMessage();
    // The first "<%S>" of `text` replaced by `value`.
    static QString fillPlaceholder(QString text, const QString &value);
    // Whether the first-start sequence has run for this data home.
    static bool firstStartDone(RegistryRoutines settings);

    // Starts the sequence for `sw`; finished follows, later or at once.
    void run(Switch sw);
    bool running() const { return !m_steps.isEmpty() || m_timer.isActive(); }

signals:
    void finished(quorvel::DeskStartup::Outcome outcome);

private:
    // A step returns the pause before the next one in tenths of a second.
    using Step = std::function<int()>;

    void runSteps(QList<Step> steps);
    void next();
    void finish(Outcome outcome);
    void balloon(int entry, int icon = 1, const QString &placeholder = QString());
    void normalStart(bool hidden);
    // Links of the data home that are refused: written to stderr at once, and the balloon's text.
    QString refusedLinksWarning() const;
    void showLinksWarning();
    // A later start's warnings, once the line service runs.
    void startWarnings();
    // Once a start: without speech the program still screens and plays sounds.
    void warnSpeechMissing();
    // Presets what the line service reads, then the window; the welcome follows.
    void firstStart();
    // The first start's balloons, beside the running line service.
    void welcome();
    void afterChecks(bool hidden);

    DataHome m_home;
    RegistryRoutines m_settings;
    TranslationTable &m_texts;
    Notifier &m_notifier;
    ServiceManagerControl &m_control;
    StartupProbe &m_probe;
    SingleInstanceLock &m_lock;
    ServiceProxy &m_proxy;
    QString m_linksWarning;
    int m_tenthMs;
    QList<Step> m_steps;
    QTimer m_timer;
    bool m_done = false;
};

} // namespace quorvel
