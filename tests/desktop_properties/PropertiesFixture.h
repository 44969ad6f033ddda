#pragma once
// Doubles and a small rig for the properties and caller-ID dialogs: a recording service link
// whose sends and the dialog's own requests land in one ordered log, a modem list and a sound
// list the test fills, and a manual clock for OK's pauses.

#include "desktop/journal/PresetMessageBoxes.h"
#include "desktop/settings/FrmProperties.h"
#include "desktop/settings/ModemList.h"
#include "desktop/settings/ServiceLink.h"
#include "desktop/settings/SoundDeviceList.h"
#include "shared/common/Clock.h"
#include "shared/common/DataHome.h"
#include "shared/settings/RegistryRoutines.h"
#include "shared/settings/ScheduleTime.h"
#include "shared/translation/TranslationTable.h"
#include "tests/support/TempHome.h"

#include <QStringList>
#include <QTimer>
#include <memory>

namespace quorvel::test {

// Records "cmd:", "ctl:" and "tts:" followed by the fields joined with "|".
class RecordingServiceLink final : public ServiceLink {
public:
    explicit RecordingServiceLink(QStringList &log)
        : m_log(log)
    {
    }
    bool sendCommand(const QStringList &f) override { return record("cmd:", f); }
    bool sendControl(const QStringList &f) override { return record("ctl:", f); }
    bool sendSpeech(const QStringList &f) override { return record("tts:", f); }
    bool listening = true;

private:
    bool record(const char *kind, const QStringList &f)
    {
        if (!listening)
            return false;
        m_log.append(QLatin1String(kind) + f.join(QLatin1Char('|')));
        return true;
    }
    QStringList &m_log;
};

// Modems the test names; refresh() answers from the event loop like the real one.
class FixedModemList final : public ModemList {
    Q_OBJECT
public:
    void refresh() override
    {
        ++refreshes;
        QTimer::singleShot(0, this, [this] {
            m_listed = pending;
            emit listed();
        });
    }
    QList<ModemListEntry> entries() const override { return m_listed; }
    // Shown after the next refresh.
    QList<ModemListEntry> pending;
    int refreshes = 0;

private:
    QList<ModemListEntry> m_listed;
};

class FixedSoundList final : public SoundDeviceList {
public:
    QStringList outputNames() const override { return names; }
    QStringList names { QStringLiteral("default"), QStringLiteral("sysdefault:CARD=PCH"),
                        QStringLiteral("null") };
};

inline ModemListEntry modem(const QString &name, const QString &port, bool voice)
{
    ModemListEntry e;
    e.port = port;
    e.caps.name = name;
    e.caps.telephony = true;
    e.caps.voice = voice;
    e.caps.digits = voice;
    return e;
}

struct PropertiesRig {
    static constexpr const char *kProgram = "/opt/quorvel/bin/quordesk";

    PropertiesRig()
        : home(tmp.home())
        , settings(home.settingsFile())
        , link(log)
    {
        home.ensure();
        modems.pending = { modem("Acme 56k Voice (/dev/ttyACM0)", "/dev/ttyACM0", true),
                           modem("Data Only Modem (/dev/ttyUSB0)", "/dev/ttyUSB0", false) };
        set("Properties\\TabLineStat", "txtTimeOn", stored(16));
        set("Properties\\TabLineStat", "txtTimeOff", stored(8));
    }

    // An hour as the lists show it, and as the settings keep it.
    static QString hour(int h) { return FrmProperties::hourTexts().at(h); }
    static QString stored(int h) { return ScheduleTime::toText(QTime(h, 0)); }

    void set(const QString &section, const QString &name, const QString &value)
    {
        RegistryRoutines reg(home.settingsFile());
        reg.setSubkey(section);
        reg.setRegistryValue(name, value);
    }
    QString get(const QString &section, const QString &name) const
    {
        RegistryRoutines reg(home.settingsFile());
        reg.setSubkey(section);
        return reg.getRegistryValue(name).value_or(QStringLiteral("<absent>"));
    }

    // Builds the dialog and waits for its modem list.
    FrmProperties &open();
    // Presses OK and runs the clock until OK's steps are done.
    void ok();
    // Presses OK only.
    void clickOk();

    QString configHome() const { return tmp.path(QStringLiteral("config")); }

    TempHome tmp;
    DataHome home;
    RegistryRoutines settings;
    TranslationTable texts;
    ManualClock clock;
    QStringList log;
    RecordingServiceLink link;
    FixedModemList modems;
    FixedSoundList sounds;
    PresetMessageBoxes boxes;
    std::unique_ptr<FrmProperties> dialog;
};

} // namespace quorvel::test
