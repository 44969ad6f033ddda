#pragma once

#include "desktop/notify/FrmMessenger.h"
#include "desktop/settings/SoundFiles.h"
#include "shared/call/CallInfo.h"
#include "shared/common/DataHome.h"
#include "shared/journal/Journal.h"

#include <QColor>
#include <QStringList>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QTabWidget;
class QToolButton;

namespace quorvel {

class Clock;
class ColourDialogs;
class FileDialogs;
class MessageBoxes;
class RegistryRoutines;
class TranslationTable;
class Wave;

// The defaults for every call no contact rule covers: whether the answering machine picks up,
// after how many rings and with which greeting (page 1); what the desktop does when a call comes
// in (page 2); the popup's look and timing (page 3).
//
// The window is made once and hidden between uses; each showing starts from the stored values.
// OK stores every page; Cancel and the close box throw the edits away. The Advanced page's
// "Test" stores that page at once, because the popup it shows reads its look from the settings.
// The players and the tests act at once and store nothing.
//
// Everything outside the window goes out through signals the host connects:
//   speechRequested(fields)         "Say" + text, "StopSay" to the service's speech channel.
//   popupTestRequested(...)         show the popup with sample texts; `reloadLook` first unloads
//                                   it so it reads the stored look again.
//   balloonTestRequested(...)       a tray balloon (or desktop notification).
//   greetingCreatorRequested()      the greeting creator; it calls refreshGreetings() afterwards.
//   answeringDefaultsChanged()      OK stored new default rings and greeting.
class FrmEvents : public QWidget {
    Q_OBJECT
public:
    // Pages by the numbers the main window asks for.
    static constexpr int kAnsweringPage = 1;
    static constexpr int kIncomingCallPage = 2;
    static constexpr int kAdvancedPage = 3;

    // The manual's section of the tab shown.
    QString helpAnchor() const;

    FrmEvents(DataHome home, const RegistryRoutines &settings, const TranslationTable &texts,
              const Clock &clock, Wave &wave, MessageBoxes &boxes, FileDialogs &files,
              ColourDialogs &colours, QWidget *parent = nullptr);
    ~FrmEvents() override;

    // Shows the window on page `page` (1..3), modal to its parent window when `modal`.
    void showPage(int page, bool modal);
    int currentPage() const;
    // The list of greetings that a new greeting from the creator joins and is chosen in.
    QComboBox *greetingList() const { return m_greetings; }
    // Whether the greeting creator exists for "new greeting"; without it the button stays off.
    void setGreetingCreatorAvailable(bool available);
    // The program is ending: the close box really closes the window and its player.
    void setExiting(bool exiting) { m_exiting = exiting; }

    // The sample call the speech test expands the template with.
    static CallInfo sampleCall(const QDateTime &now);

public slots:
    // Fills the greeting list again, keeping the chosen greeting when it still exists.
    void refreshGreetings();
    // Stores every page and hides the window.
    void ok();
    // Hides the window and shows the stored values again.
    void cancel();

signals:
    void speechRequested(const QStringList &fields);
    void popupTestRequested(const quorvel::FrmMessenger::Options &options, const QString &title,
                            bool reloadLook);
    void balloonTestRequested(const QString &title, const QString &text);
    void greetingCreatorRequested();
    void answeringDefaultsChanged();
    // The Help button or F1: the manual's section of the tab shown.
    void helpRequested(const QString &anchor);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildAnsweringPage();
    QWidget *buildIncomingCallPage();
    QWidget *buildAdvancedPage();
    QToolButton *playerButton(const QString &objectName, int entry, int icon);
    QPushButton *colourBox(const QString &objectName);
    void applyCaptions();
    void loadValues();
    void storeAdvanced();
    void applyEnabling();
    void fillSounds();
    void fillGreetings(const QString &keep);
    void playGreeting();
    void playSound();
    void stopPlaying();
    void addSound();
    void deleteSound();
    void deleteGreeting();
    void say();
    void testCurrentDisplay();
    void testAdvanced();
    void chooseColour(QPushButton *box);
    FrmMessenger::Options popupOptions() const;
    int soundDeviceIndex() const;
    void setBoxColour(QPushButton *box, const QColor &colour);
    static QColor boxColour(const QPushButton *box);
    QString text(int entry) const;
    QString withName(int entry, const QString &name) const;

    DataHome m_home;
    const RegistryRoutines &m_settings;
    const TranslationTable &m_texts;
    const Clock &m_clock;
    Wave &m_wave;
    MessageBoxes &m_boxes;
    FileDialogs &m_files;
    ColourDialogs &m_colours;
    SoundFiles m_soundFiles;
    GreetingFiles m_greetingFiles;
    Journal m_journal;

    QTabWidget *m_tabs = nullptr;
    // Default answering.
    QCheckBox *m_runAnswering = nullptr;
    QCheckBox *m_recordMessages = nullptr;
    QLabel *m_lblRings = nullptr;
    QComboBox *m_rings = nullptr;
    QLabel *m_lblGreeting = nullptr;
    QComboBox *m_greetings = nullptr;
    QToolButton *m_greetPlay = nullptr;
    QToolButton *m_greetStop = nullptr;
    QToolButton *m_greetNew = nullptr;
    QToolButton *m_greetDelete = nullptr;
    // Incoming call.
    QLabel *m_lblInCom = nullptr;
    QCheckBox *m_viewCall = nullptr;
    QComboBox *m_displayStyle = nullptr;
    QCheckBox *m_viewLineControl = nullptr;
    QCheckBox *m_playSound = nullptr;
    QComboBox *m_soundList = nullptr;
    QToolButton *m_soundPlay = nullptr;
    QToolButton *m_soundStop = nullptr;
    QToolButton *m_soundAdd = nullptr;
    bool m_soundAdding = false; // a chosen sound is being checked and copied
    QToolButton *m_soundDelete = nullptr;
    QCheckBox *m_sayCall = nullptr;
    QLineEdit *m_template = nullptr;
    QPushButton *m_say = nullptr;
    QPushButton *m_stopSay = nullptr;
    QCheckBox *m_whenCallerId = nullptr;
    QPushButton *m_tryDisplay = nullptr;
    // Advanced.
    QCheckBox *m_animate = nullptr;
    QSlider *m_animateSpeed = nullptr;
    QLabel *m_lblAnimateVal = nullptr;
    QCheckBox *m_autoClose = nullptr;
    QLineEdit *m_closeAfter = nullptr;
    QLabel *m_lblBalloonAfter = nullptr;
    QLineEdit *m_balloonAfter = nullptr;
    QRadioButton *m_styleDefault = nullptr;
    QRadioButton *m_stylePersonal = nullptr;
    QLabel *m_lblTitle = nullptr;
    QLabel *m_lblBack = nullptr;
    QLabel *m_lblFont = nullptr;
    QPushButton *m_titleColour = nullptr;
    QPushButton *m_backColour = nullptr;
    QPushButton *m_fontColour = nullptr;
    QPushButton *m_testAdvanced = nullptr;
    // Buttons.
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_help = nullptr;

    bool m_creatorAvailable = false;
    bool m_exiting = false;
};

} // namespace quorvel
