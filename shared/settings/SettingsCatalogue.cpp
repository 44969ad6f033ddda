/*
 * Backs the catalogue's lookup and typed access over the settings store. One fixed array of the
 * Setting constants serves all() and find(). Each read, write or remove goes through a fresh
 * RegistryRoutines pointed at that setting's own section. Numbers go through settingToInt and the
 * setting's [minimum, maximum] range, and fall back to the default on any failure; Booleans are
 * numbers compared with zero; texts fall back to defaultText only when absent. The bool and int
 * writers turn their value into text and pass it to the QString writer.
 */
#include "shared/settings/SettingsCatalogue.h"

#include "shared/settings/RegistryRoutines.h"

#include <array>

namespace quorvel::catalogue {

namespace {

// The array holds copies of the constants, in the order all() returns them, so find() returns the
// address of a copy here: it never equals the address of the inline constant, such as
// &kRunAsService. A Setting left out of this list can still be read through its constant, but
// find() and all() do not know it.
constexpr std::array kAll {
    kRunAsService,
    kEventsOnlyWithDesktop,
    kModemSoundControl,
    kRunOnStart,
    kViewDiaryDir,
    kQuickToolBar,
    kReloadDevices,
    kModemDevice,
    kSoundDevice,
    kRecommendedDevicesOnly,
    kModemPorts,
    kModemRingTimeout,
    kCallerIdFromTelephony,
    kCallerIdCommand,
    kLogSystem,
    kLogCalls,
    kLogWeb,
    kWarnBeforeDelete,
    kKeepLogsFor,
    kSpeechVoice,
    kSpeechRate,
    kLineState,
    kTimeOn,
    kTimeOff,
    kAnswerUnanswered,
    kRingsBeforeAnswer,
    kGreeting,
    kMaxHoldTime,
    kRecordMessages,
    kMaxMessageLength,
    kReportOnCallerId,
    kShowLineControl,
    kCallDisplayStyle,
    kShowCall,
    kPlayOnCall,
    kCallSound,
    kSayOnCall,
    kCallSpeechText,
    kPopupStyle,
    kPopupAnimate,
    kPopupAnimateSpeed,
    kPopupAutoClose,
    kPopupCloseAfter,
    kBalloonCloseAfter,
    kPopupTitleColour,
    kPopupBackColour,
    kPopupTextColour,
    kAccessCode,
    kAccessConfirmKey,
    kAllowRemoteAccess,
    kAllowCallerIdAccess,
    kAccessCallerName,
    kAccessCallerNumber,
    kAccessWelcomeText,
    kAccessBeforeText,
    kAccessAfterText,
    kAccessFirstKey,
    kAccessNextKey,
    kAccessPrevKey,
    kAccessExitKey,
    kAccessPlayKey,
    kAccessDeleteKey,
    kWebAccess,
    kWebPort,
    kWebProtect,
    kWebUserName,
    kWebPassword,
    kNcidFeed,
    kNcidPort,
    kNcidBind,
    kNcidAllow,
    kLanguageFile,
    kCallControllerLeft,
    kCallControllerTop,
    kDaterLeft,
    kDaterTop,
    kDesktopRunning,
    kFirstStartDone,
    kTreeWidth,
    kSortColumn,
    kSortOrder,
    kWindowLeft,
    kWindowTop,
    kWindowWidth,
    kWindowHeight,
    kWindowState,
    kHideExitNotice,
};

// A reader of its own, so the caller's current section is left alone.
RegistryRoutines sectionOf(const RegistryRoutines &settings, const Setting &setting)
{
    // Same store and key root as the caller's reader, so it reads the same file; only the subkey
    // is switched to the setting's section.
    RegistryRoutines reg(settings.store());
    reg.setKeyRoot(settings.keyRoot());
    reg.setSubkey(setting.sectionName());
    return reg;
}

} // namespace

// A defaultText that settingToInt rejects gives 0; "300" gives 300.
int Setting::defaultNumber() const
{
    bool ok = false;
    const int n = settingToInt(QString::fromLatin1(defaultText), &ok);
    return ok ? n : 0;
}

std::span<const Setting> all()
{
    return kAll;
}

// Linear search with the first match winning; both the section and the value name must match, so
// the "Left" values of CallController and Dater stay apart.
const Setting *find(const QString &section, const QString &name)
{
    for (const Setting &s : kAll) {
        if (s.sectionName().compare(section, Qt::CaseInsensitive) == 0
            && s.valueName().compare(name, Qt::CaseInsensitive) == 0)
            return &s;
    }
    return nullptr;
}

std::optional<QString> read(const RegistryRoutines &settings, const Setting &setting)
{
    return sectionOf(settings, setting).getRegistryValue(setting.valueName());
}

// An absent value takes the default but is still range-checked with converted left true. Example:
// kSortColumn stored as "0" converts, fails its minimum of 1, sets *ok false and returns the
// default 4. kModemRingTimeout stored as "90" is outside 3..60 and returns 8.
int readNumber(const RegistryRoutines &settings, const Setting &setting, bool *ok)
{
    const auto stored = read(settings, setting);
    bool converted = true;
    const int n = stored ? settingToInt(stored, &converted) : setting.defaultNumber();
    const bool inRange = n >= setting.minimum && n <= setting.maximum;
    if (ok)
        *ok = converted && inRange;
    return converted && inRange ? n : setting.defaultNumber();
}

// Any nonzero number is true, for instance "2". Text such as "abc" gives the default and *ok
// false.
bool readBool(const RegistryRoutines &settings, const Setting &setting, bool *ok)
{
    return readNumber(settings, setting, ok) != 0;
}

// Here there is no conversion or range check: a present but empty value stays empty and does not
// become defaultText.
QString readText(const RegistryRoutines &settings, const Setting &setting)
{
    return read(settings, setting).value_or(QString::fromLatin1(setting.defaultText));
}

bool write(const RegistryRoutines &settings, const Setting &setting, const QString &value)
{
    return sectionOf(settings, setting).setRegistryValue(setting.valueName(), value);
}

// The value is decoded as UTF-8, while section and value names are read as Latin-1.
bool write(const RegistryRoutines &settings, const Setting &setting, const char *value)
{
    return write(settings, setting, QString::fromUtf8(value));
}

// "1"/"0" are the forms that readNumber converts back.
bool write(const RegistryRoutines &settings, const Setting &setting, bool value)
{
    return write(settings, setting, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool write(const RegistryRoutines &settings, const Setting &setting, int value)
{
    return write(settings, setting, QString::number(value));
}

// A value that was already absent counts as removed, because it reads as its default either way.
bool remove(const RegistryRoutines &settings, const Setting &setting)
{
    const int code = sectionOf(settings, setting).deleteValue(setting.valueName());
    return code == RegistryRoutines::kSuccess || code == RegistryRoutines::kNotFound;
}

} // namespace quorvel::catalogue
