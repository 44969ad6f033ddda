#pragma once

#include "desktop/settings/AutostartEntry.h"
#include "desktop/settings/ModemList.h"
#include "shared/common/Clock.h"
#include "shared/settings/RegistryRoutines.h"

#include <QDialog>
#include <QPointer>
#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QStackedWidget;
class QTreeWidget;

namespace quorvel {

class FrmCallerID;
class MessageBoxes;
class ServiceLink;
class SoundDeviceList;
class TranslationTable;

// The program-wide settings: general behaviour, the modem and sound devices, the line state
// and its schedule, the journal logs, speech, and the network caller-ID feed. The dialog lives
// as long as the program and starts each showing from the stored values; OK stores them and
// tells the line service what changed, step by step with short pauses between line commands
// (timers, so the window stays live while "Please Wait ..." shows).
//
// Line-state commands leave as lineStateRequested: the main window sends them, and holds one
// back while a call is in progress until the call is over.
class FrmProperties : public QDialog {
    Q_OBJECT
public:
    enum class Page { General = 0, Devices, LineState, Log, Speech, NetworkFeed };

    struct Parts {
        RegistryRoutines settings;
        const TranslationTable &texts;
        const Clock &clock;
        ServiceLink &service;
        ModemList &modems;
        const SoundDeviceList &sounds;
        MessageBoxes &boxes;
        AutostartEntry autostart;
        // The modem command list of the caller-ID dialog.
        QString atCommandsFile;
    };

    // Pauses of OK, as the line service expects them between line commands.
    static constexpr int kModemRestartMs = 1000;
    static constexpr int kLineStateMs = 500;
    static constexpr int kToServiceMs = 1000;
    static constexpr int kToProcessMs = 4000;

    explicit FrmProperties(Parts parts, QWidget *parent = nullptr);
    ~FrmProperties() override;

    void showPage(Page page);
    Page currentPage() const;
    // What the program runs as now (the installed service or a child process), and the line's
    // state (0 on, 1 off, 2 automatic); the caller-ID dialog restores the latter.
    void setServiceMode(bool on) { m_serviceMode = on; }
    void setCurrentLineState(int state) { m_currentLineState = state; }
    // The journal viewer and the translation editor are other windows; their buttons stay
    // disabled until the program has them.
    void setLogViewerAvailable(bool on);
    void setTranslationEditorAvailable(bool on);
    // The line service's call status ("NOTHING" between calls). Line commands OK would send
    // during a call wait for its end, a modem change's restart included.
    void setCallStatus(const QString &status);
    // Reads every value from the settings again, dropping edits.
    void loadValues();
    // True while OK's steps run.
    bool saving() const { return m_okSteps.running(); }
    // True while line commands held back during a call are still to go out.
    bool lineCommandsWaiting() const { return m_deferredRestart || m_deferredState >= 0; }
    FrmCallerID *callerIdDialog() const;

    // The 24 whole hours as the schedule lists show them, in the user's locale; the lists store
    // ScheduleTime texts.
    static QStringList hourTexts();

    void reject() override;

signals:
    // 0 on, 1 off, 2 automatic with the stored times.
    void lineStateRequested(int state);
    // Install and start the line service (true), or remove it and run it as a child (false).
    void runModeChangeRequested(bool asService);
    // Shift + right click on "Run as a service".
    void serviceManagerRequested();
    void logViewerRequested();
    void translationEditorRequested();
    // "View diary dir" changed: the main window's folder tree shows the diary or not.
    void diaryFolderChanged(bool shown);
    // OK finished; the stored values are the dialog's.
    void saved();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildGeneral();
    QWidget *buildDevices();
    QWidget *buildLineState();
    QWidget *buildLog();
    QWidget *buildSpeech();
    QWidget *buildNetworkFeed();
    QString text(int entry, const char *fallback) const;
    void fillModemList();
    void fillSoundList();
    void fillVoiceList();
    void applyLineStateEnabling();
    void onLineStateClicked();
    void onOk();
    // A sequence of steps; each returns the pause before the next, in milliseconds.
    struct Steps {
        std::vector<std::function<int()>> list;
        size_t next = 0;
        Clock::TimerId timer = 0;
        bool running() const { return next < list.size(); }
    };
    void runSteps(Steps &steps);
    void sendDeferredLineCommands();
    void buildOkSteps();
    // Off, then back to `inForce` (0 on, 1 off, 2 automatic); `modem` becomes the loaded one.
    void addModemRestart(Steps &steps, int inForce, const QString &modem);
    void finishOk();
    void onSay();
    void onStopSay();
    void onDeviceDetails();
    void onCallerIdFeature();
    std::optional<ModemListEntry> selectedModem() const;

    Parts m_parts;
    RegistryRoutines &m_settings;
    bool m_serviceMode = false;
    int m_currentLineState = 0;

    // As loaded; OK compares the lists with them.
    QString m_originalModemDeviceName;
    QString m_originalSoundDeviceName;
    bool m_modemStateClicked = false;

    Steps m_okSteps;
    Steps m_lineCommands;
    bool m_callInProgress = false;
    bool m_deferredRestart = false;
    int m_deferredRestore = 0; // the line state the deferred restart returns to
    int m_deferredState = -1;
    QPointer<FrmCallerID> m_callerId;

    QTreeWidget *m_tree = nullptr;
    QStackedWidget *m_pages = nullptr;
    QLabel *m_pleaseWait = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;

    QCheckBox *m_quickToolBar = nullptr;
    QCheckBox *m_modemSound = nullptr;
    QCheckBox *m_reloadDev = nullptr;
    QCheckBox *m_runOnStart = nullptr;
    QCheckBox *m_viewDiaryDir = nullptr;
    QCheckBox *m_eventsWithGui = nullptr;
    QCheckBox *m_runAsService = nullptr;
    QPushButton *m_translationEditor = nullptr;
    QPushButton *m_logViewer = nullptr;

    QComboBox *m_modemDevice = nullptr;
    QLabel *m_modemSearching = nullptr;
    QPushButton *m_deviceDetails = nullptr;
    QCheckBox *m_recommendedOnly = nullptr;
    QComboBox *m_soundDevice = nullptr;
    QPushButton *m_callerIdButton = nullptr;

    QRadioButton *m_on = nullptr;
    QRadioButton *m_off = nullptr;
    QRadioButton *m_auto = nullptr;
    QLabel *m_autoLabel = nullptr;
    QLabel *m_autoOnLabel = nullptr;
    QLabel *m_autoOffLabel = nullptr;
    QComboBox *m_timeOn = nullptr;
    QComboBox *m_timeOff = nullptr;

    QCheckBox *m_logSys = nullptr;
    QCheckBox *m_logCalls = nullptr;
    QCheckBox *m_logWeb = nullptr;
    QCheckBox *m_warnBeforeDelete = nullptr;
    QComboBox *m_logFor = nullptr;

    QComboBox *m_voices = nullptr;
    QSlider *m_rate = nullptr;
    QLineEdit *m_ttsText = nullptr;

    QCheckBox *m_ncidFeed = nullptr;
    QSpinBox *m_ncidPort = nullptr;
    QLineEdit *m_ncidBind = nullptr;
    QLineEdit *m_ncidAllow = nullptr;
};

} // namespace quorvel
