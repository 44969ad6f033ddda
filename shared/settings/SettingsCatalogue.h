#pragma once

#include <QString>
#include <QTime>
#include <climits>
#include <optional>
#include <span>

namespace quorvel {

class RegistryRoutines;

// Every section and value of the settings file that either program reads or writes, with the
// value's type and what a reader takes when the value is absent. Both programs name settings
// only through these constants, so a misspelt name (the file keeps the historic spellings such
// as "InComming" and "Afrter") cannot creep into one side.
//
// Every value is stored as text: check boxes as "0"/"1", list positions and numbers as decimal
// text. An absent value reads as the setting's default. A present value that does not convert
// ("" or "abc" for a number, or a number outside the setting's range) also reads as the
// default, with *ok set to false so the caller can journal it.
namespace catalogue {

enum class Kind { Bool, Number, Text };

struct Setting {
    const char *section; // "" is the root section
    const char *name;
    Kind kind;
    // What an absent value reads as, in stored form; "" for a number or Boolean is 0.
    const char *defaultText = "";
    int minimum = INT_MIN; // numbers only: outside [minimum, maximum] reads as the default
    int maximum = INT_MAX;

    QString sectionName() const { return QString::fromLatin1(section); }
    QString valueName() const { return QString::fromLatin1(name); }
    int defaultNumber() const;
    bool defaultBool() const { return defaultNumber() != 0; }
};

// Section names, for code that walks a section rather than single values.
namespace section {
inline constexpr const char *kRoot = "";
inline constexpr const char *kTabGeneral = "Properties\\TabGeneral";
inline constexpr const char *kTabDevices = "Properties\\TabDevices";
inline constexpr const char *kCallerId = "Properties\\TabDevices\\CallerID";
inline constexpr const char *kTabLog = "Properties\\TabLog";
inline constexpr const char *kTabTTS = "Properties\\TabTTS";
inline constexpr const char *kTabLineStat = "Properties\\TabLineStat";
inline constexpr const char *kAnsweringMachine = "Answer\\TabAnsweringMachine";
inline constexpr const char *kIncomingCall = "Events\\TabInCommingCall";
inline constexpr const char *kEventsAdvanced = "Events\\Advanced";
inline constexpr const char *kPhoneAccess = "RemoteAccess\\TabPhoneAccess";
inline constexpr const char *kPhoneMessages = "Access\\Phone\\Messages";
inline constexpr const char *kPhoneDigits = "Access\\Phone\\Digits";
inline constexpr const char *kInternetAccess = "RemoteAccess\\TabInternetAccess";
// The network caller-ID feed (NCID protocol) of the line service.
inline constexpr const char *kNcidFeed = "Properties\\TabInternetAccess";
inline constexpr const char *kLanguage = "Language";
// One value per installed voice (name = voice description, data ""), filled by the service.
inline constexpr const char *kVoices = "TTS51";
inline constexpr const char *kCallController = "CallController";
inline constexpr const char *kDater = "Dater";
} // namespace section

using K = Kind;
namespace s = section;

// Properties\TabGeneral
inline constexpr Setting kRunAsService { s::kTabGeneral, "ChkRunAsProc", K::Bool };
inline constexpr Setting kEventsOnlyWithDesktop { s::kTabGeneral, "chkDoEventsWhenGUI", K::Bool };
inline constexpr Setting kModemSoundControl { s::kTabGeneral, "chkModemSoundControl", K::Bool };
inline constexpr Setting kRunOnStart { s::kTabGeneral, "chkRunOnStart", K::Bool };
inline constexpr Setting kViewDiaryDir { s::kTabGeneral, "chkViewDiaryDir", K::Bool };
inline constexpr Setting kQuickToolBar { s::kTabGeneral, "chkQuickToolBar", K::Bool };
inline constexpr Setting kReloadDevices { s::kTabGeneral, "chkReloadDev", K::Bool };

// Properties\TabDevices
inline constexpr Setting kModemDevice { s::kTabDevices, "cmbModemDev", K::Text };
// A playback device name; the text "0" stands for the first device.
inline constexpr Setting kSoundDevice { s::kTabDevices, "cmbSoundDev", K::Text };
inline constexpr Setting kRecommendedDevicesOnly { s::kTabDevices, "chkDisplayRecomendedDevices",
                                                   K::Bool };
// ";"-separated serial ports of voice modems; empty: probe /dev/ttyACM* and /dev/ttyUSB*.
inline constexpr Setting kModemPorts { s::kTabDevices, "ModemPorts", K::Text };
// Seconds without a RING after which the caller has given up.
inline constexpr Setting kModemRingTimeout {
    s::kTabDevices, "ModemRingTimeout", K::Number, "8", 3, 60
};

// Properties\TabDevices\CallerID
// "1": caller ID from the modem driver; "0": from the modem's own text on its serial port.
// Absent, the driver's: the serial port is only for modems whose driver cannot report it.
inline constexpr Setting kCallerIdFromTelephony { s::kCallerId, "Tapi", K::Bool, "1" };
inline constexpr Setting kCallerIdCommand { s::kCallerId, "cmbATCommands", K::Text };

// Properties\TabLog
inline constexpr Setting kLogSystem { s::kTabLog, "chkLogSys", K::Bool };
inline constexpr Setting kLogCalls { s::kTabLog, "chkLogCalls", K::Bool };
inline constexpr Setting kLogWeb { s::kTabLog, "chkLogWWW", K::Bool };
inline constexpr Setting kWarnBeforeDelete { s::kTabLog, "chkWornBeforeDelete", K::Bool };
// List position: 0 = 1 month, 1 = 2 months, 2 = 3 months, 3 = forever.
inline constexpr Setting kKeepLogsFor { s::kTabLog, "cmbLogFor", K::Number };

// Properties\TabTTS
inline constexpr Setting kSpeechVoice { s::kTabTTS, "TTSVoices", K::Number };
inline constexpr Setting kSpeechRate { s::kTabTTS, "sldrTTS", K::Number };

// Properties\TabLineStat
// 0 = line on, 1 = line off, 2 = automatic by time. Absent leaves the line as it is.
inline constexpr Setting kLineState { s::kTabLineStat, "cmbLineStat", K::Number };
// Times of day as ScheduleTime texts ("16:00:00"); the desktop writes kFirstStartTimeOn/Off on
// its first start.
inline constexpr Setting kTimeOn { s::kTabLineStat, "txtTimeOn", K::Text };
inline constexpr Setting kTimeOff { s::kTabLineStat, "txtTimeOff", K::Text };
inline const QTime kFirstStartTimeOn { 16, 0 };
inline const QTime kFirstStartTimeOff { 8, 0 };

// Answer\TabAnsweringMachine
inline constexpr Setting kAnswerUnanswered { s::kAnsweringMachine, "chkRunAnsIfNotAnswered",
                                             K::Bool };
inline constexpr Setting kRingsBeforeAnswer { s::kAnsweringMachine, "txtNumOfRing", K::Number };
// Greeting name without ".wav", under Greets/.
inline constexpr Setting kGreeting { s::kAnsweringMachine, "CmbGreetsMessages", K::Text };
// Seconds the answering machine keeps a line open after the greeting when the modem never
// reports the caller's hang-up.
inline constexpr Setting kMaxHoldTime { s::kAnsweringMachine, "txtMaxHoldTime", K::Number, "120",
                                        1 };
// Every call the machine answers records the caller's message after the beep.
inline constexpr Setting kRecordMessages { s::kAnsweringMachine, "chkRecordMessages", K::Bool,
                                           "1" };
// Seconds a voice message may last.
inline constexpr Setting kMaxMessageLength {
    s::kAnsweringMachine, "txtMaxMessageLength", K::Number, "120", 1, 3600
};

// Events\TabInCommingCall
inline constexpr Setting kReportOnCallerId { s::kIncomingCall, "chkWhenCallerID", K::Bool };
inline constexpr Setting kShowLineControl { s::kIncomingCall, "chkViewLineControl_IC", K::Bool };
// 0 = popup window, 1 = tray balloon.
inline constexpr Setting kCallDisplayStyle { s::kIncomingCall, "cmbCallDisplayStyleIncomming",
                                             K::Number };
inline constexpr Setting kShowCall { s::kIncomingCall, "chkICViewCD", K::Bool };
inline constexpr Setting kPlayOnCall { s::kIncomingCall, "chkPlayInCall", K::Bool };
// Sound name without ".wav", under Sound/.
inline constexpr Setting kCallSound { s::kIncomingCall, "CmbPlayWhenCall", K::Text };
inline constexpr Setting kSayOnCall { s::kIncomingCall, "chkSayInCommingCall", K::Bool };
inline constexpr Setting kCallSpeechText { s::kIncomingCall, "IC_txtTTS", K::Text };

// Events\Advanced (the incoming-call popup)
// "Personal" uses the three colours below; anything else the designed look.
inline constexpr Setting kPopupStyle { s::kEventsAdvanced, "Style", K::Text, "Default" };
inline constexpr Setting kPopupAnimate { s::kEventsAdvanced, "chkAnimate", K::Bool };
inline constexpr Setting kPopupAnimateSpeed { s::kEventsAdvanced, "sldAnimateVal", K::Number };
inline constexpr Setting kPopupAutoClose { s::kEventsAdvanced, "chkClosePersonalAfrter", K::Bool };
inline constexpr Setting kPopupCloseAfter { s::kEventsAdvanced, "txtCLosePersonalAfter",
                                            K::Number };
inline constexpr Setting kBalloonCloseAfter { s::kEventsAdvanced, "txtCLoseBallonAfter",
                                              K::Number };
// Colours as decimal 0x00BBGGRR values.
inline constexpr Setting kPopupTitleColour { s::kEventsAdvanced, "picTitle", K::Number };
inline constexpr Setting kPopupBackColour { s::kEventsAdvanced, "picBG", K::Number };
inline constexpr Setting kPopupTextColour { s::kEventsAdvanced, "picFont", K::Number };

// RemoteAccess\TabPhoneAccess (no dialog writes these sections; an administrator sets them)
inline constexpr Setting kAccessCode { s::kPhoneAccess, "txtDigitsToEnter", K::Text };
inline constexpr Setting kAccessConfirmKey { s::kPhoneAccess, "cmbConfirmDigit", K::Text };
inline constexpr Setting kAllowRemoteAccess { s::kPhoneAccess, "chkAllowRemoteAccess", K::Bool };
inline constexpr Setting kAllowCallerIdAccess { s::kPhoneAccess, "chkAllowCallerNameNumAccess",
                                                K::Bool };
inline constexpr Setting kAccessCallerName { s::kPhoneAccess, "txtAccessCallerName", K::Text };
inline constexpr Setting kAccessCallerNumber { s::kPhoneAccess, "txtAccessCallerNumber", K::Text };

// Access\Phone\Messages (spoken templates)
inline constexpr Setting kAccessWelcomeText { s::kPhoneMessages, "txtRCTTSWllcome", K::Text };
inline constexpr Setting kAccessBeforeText { s::kPhoneMessages, "txtRCTTSBefore", K::Text };
inline constexpr Setting kAccessAfterText { s::kPhoneMessages, "txtRCTTSAfter", K::Text };

// Access\Phone\Digits (keypad key of each remote-access command)
inline constexpr Setting kAccessFirstKey { s::kPhoneDigits, "cmbFirstMessageDigit", K::Text };
inline constexpr Setting kAccessNextKey { s::kPhoneDigits, "cmbNextMessageDigit", K::Text };
inline constexpr Setting kAccessPrevKey { s::kPhoneDigits, "cmbPrevMessageDigit", K::Text };
inline constexpr Setting kAccessExitKey { s::kPhoneDigits, "cmbCloseRCDigit", K::Text };
inline constexpr Setting kAccessPlayKey { s::kPhoneDigits, "cmbPlayMessageDigit", K::Text };
inline constexpr Setting kAccessDeleteKey { s::kPhoneDigits, "cmbDelRCDigit", K::Text };

// RemoteAccess\TabInternetAccess
inline constexpr Setting kWebAccess { s::kInternetAccess, "chkAllowWWWRemoteAccess", K::Bool };
inline constexpr Setting kWebPort { s::kInternetAccess, "txtWWWPort", K::Text };
inline constexpr Setting kWebProtect { s::kInternetAccess, "chkWWWProtect", K::Bool };
inline constexpr Setting kWebUserName { s::kInternetAccess, "txtWWWUserName", K::Text };
inline constexpr Setting kWebPassword { s::kInternetAccess, "txtWWWPass", K::Text };

// Properties\TabInternetAccess: the network caller-ID feed, off unless switched on, and
// reachable from this computer only unless an address and networks are given.
inline constexpr Setting kNcidFeed { s::kNcidFeed, "chkNcidFeed", K::Bool };
inline constexpr Setting kNcidPort { s::kNcidFeed, "txtNcidPort", K::Number, "3333", 1, 65535 };
inline constexpr Setting kNcidBind { s::kNcidFeed, "txtNcidBind", K::Text, "127.0.0.1" };
// Addresses and networks (CIDR) separated by ";", "," or blanks; empty: loopback only.
inline constexpr Setting kNcidAllow { s::kNcidFeed, "txtNcidAllow", K::Text };

// Language file name inside Trans/.
inline constexpr Setting kLanguageFile { s::kLanguage, "Select", K::Text, "eng.txt" };

// Window positions
inline constexpr Setting kCallControllerLeft { s::kCallController, "Left", K::Number };
inline constexpr Setting kCallControllerTop { s::kCallController, "Top", K::Number };
inline constexpr Setting kDaterLeft { s::kDater, "Left", K::Number };
inline constexpr Setting kDaterTop { s::kDater, "Top", K::Number };

// Root values
inline constexpr Setting kDesktopRunning { s::kRoot, "bRun", K::Bool };
// "1" once the desktop's first-start sequence has run for this data home.
inline constexpr Setting kFirstStartDone { s::kRoot, "FirstStartDone", K::Bool };
// A negative or absent width would hide the folder tree.
inline constexpr Setting kTreeWidth { s::kRoot, "TreeWidth", K::Number, "300", 0 };
// Sort column of the calls list; "0" or absent means column 4.
inline constexpr Setting kSortColumn { s::kRoot, "lCol", K::Number, "4", 1 };
// "DESC" or "".
inline constexpr Setting kSortOrder { s::kRoot, "g_sColOrder", K::Text };
inline constexpr Setting kWindowLeft { s::kRoot, "lLeft", K::Number };
inline constexpr Setting kWindowTop { s::kRoot, "lTop", K::Number };
inline constexpr Setting kWindowWidth { s::kRoot, "lWidth", K::Number };
inline constexpr Setting kWindowHeight { s::kRoot, "lHeight", K::Number };
inline constexpr Setting kWindowState { s::kRoot, "lState", K::Number };
// "1" once the user asked not to see the exit notice again.
inline constexpr Setting kHideExitNotice { s::kRoot, "ServiceMSG", K::Bool };

// Every setting above, in catalogue order.
std::span<const Setting> all();
// The setting of that section and value name (case-insensitive, as the store compares), or
// nullptr.
const Setting *find(const QString &section, const QString &name);

// The stored text, or nullopt when absent.
std::optional<QString> read(const RegistryRoutines &settings, const Setting &setting);
// The value converted by the setting's kind; the default when absent or not convertible (then
// *ok is false). Each reads the file's current state.
bool readBool(const RegistryRoutines &settings, const Setting &setting, bool *ok = nullptr);
int readNumber(const RegistryRoutines &settings, const Setting &setting, bool *ok = nullptr);
QString readText(const RegistryRoutines &settings, const Setting &setting);

// Stores the value as text ("1"/"0" for a Boolean, decimal for a number), creating the section
// when missing. False when the file could not be written.
bool write(const RegistryRoutines &settings, const Setting &setting, const QString &value);
bool write(const RegistryRoutines &settings, const Setting &setting, const char *value);
bool write(const RegistryRoutines &settings, const Setting &setting, bool value);
bool write(const RegistryRoutines &settings, const Setting &setting, int value);
// Any other type (a qint64, a QLatin1StringView) would silently pick the bool overload.
template <typename T>
bool write(const RegistryRoutines &settings, const Setting &setting, T value) = delete;
// Removes the value, so it reads as its default again.
bool remove(const RegistryRoutines &settings, const Setting &setting);

} // namespace catalogue
} // namespace quorvel
