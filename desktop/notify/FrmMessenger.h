#pragma once

#include "shared/common/ClockTimer.h"

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QLabel;

namespace quorvel {

class Clock;
class RegistryRoutines;
class TranslationTable;

// The incoming-call popup: a small frameless window that slides down at the top left of its
// screen, shows the caller and withdraws by itself. It never takes the focus from what the
// user is typing. One instance serves every call: "loaded" means in use, and a caller that
// finds it loaded only refreshes its texts and calls display() again.
class FrmMessenger : public QWidget {
    Q_OBJECT
public:
    struct Options {
        bool close = false; // withdraw by itself after closeAfterSeconds
        int closeAfterSeconds = 0;
        bool animate = false; // slide in and out instead of appearing and vanishing
        int animateFaster = 0; // extra slide step, in twips per frame
    };

    // Frame interval of the slide; the step is scaled to the time that really passed.
    static constexpr int kFrameMs = 16;
    static constexpr int kTwipsPerPixel = 15;

    FrmMessenger(const RegistryRoutines &settings, const TranslationTable &texts,
                 const Clock &clock, QWidget *parent = nullptr);
    ~FrmMessenger() override;

    // Takes the popup into use: reads the look. Does nothing when it is loaded already.
    void load();
    // Hides the popup and stops its timers.
    void unload();
    bool isLoaded() const { return m_loaded; }

    void setOptions(const Options &options) { m_options = options; }
    Options options() const { return m_options; }
    // Sample texts instead of a call (the events dialog shows the popup this way).
    void setTest(bool test) { m_test = test; }

    void setTitle(const QString &text);
    void setCallerName(const QString &text);
    void setCallerNumber(const QString &text);
    void setContact(const QString &text);
    // Shows the picture file; an unreadable file leaves the picture as it was.
    void setContactPicture(const QString &path);
    bool hasContactPicture() const;
    // Shows, on the title strip, that the answering machine is taking the caller's message
    // ("popupRecording"). Every new call starts without it.
    void setRecording(bool on);
    bool isRecording() const;

    // Shows the popup as the options say; loads it first if needed.
    void display();
    // Withdraws it: slides out when animated, else unloads at once.
    void unDisplay();

    // True while sliding in or shown, false while sliding out.
    bool sliding() const { return m_slideTimer.isActive(); }
    bool withdrawing() const { return m_withdrawing; }
    // Seconds counted since the last display().
    int closeTicks() const { return m_closeTicks; }
    bool personalLook() const { return m_personal; }

    // The colours of the designed look, which the popup shows unless the stored "Style" is
    // "Personal"; and the stored form of a colour (the number 0x00BBGGRR).
    static QColor designedTitleColour();
    static QColor designedBackColour();
    static QColor designedTextColour();
    static QColor colourFromStored(int value);
    static int colourToStored(const QColor &colour);

signals:
    // Released with the left (or any non-right) button: the user wants to take the call over.
    void controllerRequested();
    void unloaded();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void applyLook();
    void onFrame();
    void onCloseTick();
    void placeAt(double top);
    QRect screenArea() const;
    double stepPixels() const;

    const RegistryRoutines &m_settings;
    const TranslationTable &m_texts;
    const Clock &m_clock;

    QWidget *m_titleStrip = nullptr; // Picture1
    QLabel *m_imgTop = nullptr;
    QLabel *m_lblTitle = nullptr;
    QLabel *m_imgClose = nullptr;
    QLabel *m_imgMain = nullptr;
    QLabel *m_lblCallerName = nullptr;
    QLabel *m_lblCallerNumber = nullptr;
    QLabel *m_lblContact = nullptr;
    QLabel *m_imgContact = nullptr;
    QLabel *m_lblRecording = nullptr;

    ClockTimer m_slideTimer;
    ClockTimer m_closeTimer;
    Options m_options;
    bool m_test = false;
    bool m_loaded = false;
    bool m_personal = false;
    bool m_withdrawing = false;
    int m_closeTicks = 0;
    double m_top = 0; // slide position in pixels relative to the screen's top
    qint64 m_lastFrameMs = 0;
};

} // namespace quorvel
