/*
 * Drives the keypad menu of a call from the owner. Digits arrive through onDigit and go first to
 * the code check, then to the call menu, or to the message menu after the messages key. Every
 * spoken answer is rendered by the speech engine into one work file and played through the
 * playToLine hook. cutPlayback sets m_cutting while it stops the line, so onPlayDone can tell a
 * cut from a real end. A wait timer armed after each answer hangs up when no key comes, and a 250
 * ms watch cuts a message whose file disappears; callStarted must come before digits, and reset
 * clears all per-call state.
 */
#include "service/remote/RemoteAccessMenu.h"

#include "controls/speech/SpeechEngine.h"
#include "shared/common/Clock.h"
#include "shared/records/CallRecordFile.h"
#include "shared/records/HeardMarks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quorvel {

namespace {
// Used whenever the owner's welcome text is blank or only spaces.
const QString kDefaultWelcome = QStringLiteral(
    "Welcome. Press <FIRST> for the first call of today, <NEXT> for the next call, "
    "<PREV> for the previous call, <EXIT> to hang up.");
const QString kTag = QStringLiteral("RemoteAccess");

// An empty field and the literal text UNKNOWN both count as absent, so the sentence falls back to
// the number or to "an unknown caller".
bool isUnknown(const QString &text)
{
    return text.isEmpty() || text == QStringLiteral("UNKNOWN");
}

// An empty key in the settings would leave the command out of reach from the phone; give it a
// free key instead, never one the owner set for another command.
RemoteAccessKeys withDefaults(RemoteAccessKeys keys)
{
    for (QString *k :
         { &keys.play, &keys.prev, &keys.exit, &keys.next, &keys.first, &keys.del, &keys.mark })
        *k = k->trimmed();
    // Only the five menu keys are checked here. The delete and mark keys are trimmed but get no
    // default and do not block one. Example: first is empty and prev is set to "1", so "1" is
    // taken and first stays empty, out of reach from the phone.
    const QStringList used = { keys.play, keys.prev, keys.exit, keys.next, keys.first };
    auto fill = [&used](QString &key, const char *fallback) {
        const QString f = QString::fromLatin1(fallback);
        if (key.isEmpty() && !used.contains(f))
            key = f;
    };
    // The used list is taken before any fill, and the five fallbacks differ from one another, so
    // filling one key never clashes with another filled key.
    fill(keys.first, "1");
    fill(keys.prev, "4");
    fill(keys.play, "5");
    fill(keys.next, "6");
    fill(keys.exit, "9");
    return keys;
}
} // namespace

// m_keys is built from m_options and m_expander from m_keys, so the member order in the class must
// keep them after their sources.
RemoteAccessMenu::RemoteAccessMenu(RemoteAccessOptions options, SpeechEngine *speech, DataHome home,
                                   const Clock &clock, Hooks hooks, QLocale locale, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_keys(withDefaults(m_options.keys))
    , m_speech(speech)
    , m_home(std::move(home))
    , m_clock(clock)
    , m_hooks(std::move(hooks))
    , m_locale(locale)
    , m_localeText(locale)
    , m_expander(m_keys, locale)
    , m_waitTimer(clock, [this] { waitExpired(); })
    , m_messageWatch(clock, [this] { watchMessage(); })
{
    // Polls while a message plays; see watchMessage.
    m_messageWatch.setSingleShot(false);
    m_messageWatch.setInterval(250);
    // The first free key of 7, 8, 3, 2: the messages key has no setting of its own.
    const QStringList used = { m_keys.play, m_keys.prev, m_keys.exit, m_keys.next, m_keys.first };
    // When all four candidates are taken, m_messagesKey stays empty, and isKey never matches an
    // empty key, so the message menu is out of reach.
    for (const char *candidate : { "7", "8", "3", "2" }) {
        if (!used.contains(QLatin1String(candidate))) {
            m_messagesKey = QLatin1String(candidate);
            break;
        }
    }
}

// A code made only of spaces counts as no code.
bool RemoteAccessMenu::codeAccessEnabled() const
{
    return m_options.allowRemoteAccess && !m_options.digitsToEnter.trimmed().isEmpty();
}

// A caller recognised by caller ID is authenticated from the start and never types the code.
void RemoteAccessMenu::callStarted(bool remoteCallerKnown)
{
    reset();
    m_inCall = true;
    m_remoteKnown = remoteCallerKnown;
    m_authenticated = remoteCallerKnown;
}

// Runs at the start of each call as well, so nothing from the previous call reaches the next.
void RemoteAccessMenu::reset()
{
    m_waitTimer.stop();
    m_inCall = false;
    m_remoteKnown = false;
    m_authenticated = false;
    m_tookOver = false;
    m_playing = false;
    m_cutting = false;
    m_hungUp = false;
    m_entered.clear();
    m_wrongAttempts = 0;
    m_calls.clear();
    m_index = -1;
    m_inMessages = false;
    m_messages.clear();
    m_messageIndex = -1;
    m_messagePlaying.clear();
    m_messageWatch.stop();
}

QString RemoteAccessMenu::workFilePath(const DataHome &home)
{
    return home.path(kWorkFolder) + '/' + kWorkFile;
}

void RemoteAccessMenu::onDigit(QChar digit)
{
    // Until the code is accepted a digit may be part of it: the desktop sees no digit that
    // would show the owner's code as it is typed.
    const bool mayReport = m_authenticated || !codeAccessEnabled();
    if (m_hooks.sendEvent && mayReport) {
        const int line = m_hooks.lineIndex ? m_hooks.lineIndex() : 0;
        m_hooks.sendEvent(
            { QStringLiteral("Tapi_MonitorDigit"), QString::number(line), QString(digit) });
    }
    // Digits outside a call or after the hang-up are still reported above, but they change
    // nothing.
    if (!m_inCall || m_hungUp)
        return;
    // Without code access an unrecognised caller never reaches the menu: the digit is dropped and
    // the greeting goes on.
    if (!m_authenticated) {
        if (codeAccessEnabled())
            codeDigit(digit);
        return;
    }
    if (!m_tookOver) {
        // The owner, known by caller ID, keys in while the greeting still plays: a command
        // key acts at once, any other key skips to the welcome.
        const bool command = isKey(m_keys.exit, digit) || isKey(m_keys.first, digit)
            || isKey(m_keys.next, digit) || isKey(m_keys.prev, digit) || isKey(m_keys.play, digit)
            || isKey(m_messagesKey, digit);
        takeOver();
        loadCalls();
        if (!command) {
            say(expand(m_options.welcomeText.trimmed().isEmpty() ? kDefaultWelcome
                                                                 : m_options.welcomeText,
                       CallInfo()));
            return;
        }
    }
    menuDigit(digit);
}

void RemoteAccessMenu::codeDigit(QChar digit)
{
    const QString code = m_options.digitsToEnter.trimmed();
    const QString confirm = m_options.confirmDigit.trimmed();
    // Cuts a menu prompt such as the wrong-code text; the greeting is never counted in m_playing.
    if (m_playing)
        cutPlayback();
    // Example: code "1234" and confirm "4". After 1, 2 and 3, the key 4 does not complete the code
    // but extends it to "1234", so it is appended; a second 4 then completes it.
    if (!confirm.isEmpty() && isKey(confirm, digit)) {
        if (m_entered == code) {
            codeAccepted();
            return;
        }
        // The confirm key may also be one of the code's own digits.
        const QString longer = m_entered + digit;
        if (!code.startsWith(longer)) {
            wrongCode();
            return;
        }
    }
    m_entered += digit;
    // Without a confirm key the code is judged by length. Example: code "1234" and typed "1235" is
    // wrong at the fourth digit.
    if (confirm.isEmpty()) {
        if (m_entered == code) {
            codeAccepted();
            return;
        }
        if (m_entered.size() >= code.size()) {
            wrongCode();
            return;
        }
    } else if (m_entered.size() > kMaxCodeLength) {
        wrongCode();
        return;
    }
    // During the greeting no timer runs; onGreetingDone arms it once typing has begun.
    if (m_tookOver)
        armWait();
}

void RemoteAccessMenu::codeAccepted()
{
    m_entered.clear();
    m_authenticated = true;
    journal(QStringLiteral("Remote access granted by keypad code"), kTag);
    takeOver();
    loadCalls();
    const QString welcome
        = m_options.welcomeText.trimmed().isEmpty() ? kDefaultWelcome : m_options.welcomeText;
    QString count;
    // The count is of today's call records, read just above, not of messages.
    if (m_calls.isEmpty())
        count = kNoCallsText;
    else if (m_calls.size() == 1)
        count = QStringLiteral("You have one call today.");
    else
        count = QStringLiteral("You have %1 calls today.").arg(m_calls.size());
    // Example: a welcome ending in "to hang up." with three records gives "... to hang up. You
    // have 3 calls today."
    say(expand(welcome, CallInfo()).trimmed() + ' ' + count);
}

void RemoteAccessMenu::wrongCode()
{
    m_entered.clear();
    // Attempts are counted per call; reset sets them back to zero.
    ++m_wrongAttempts;
    journal(QStringLiteral("Wrong remote access code (attempt %1 of %2)")
                .arg(m_wrongAttempts)
                .arg(kMaxAttempts),
            kTag);
    if (m_wrongAttempts >= kMaxAttempts) {
        hangUp(QStringLiteral("Remote access refused after %1 wrong codes").arg(kMaxAttempts));
        return;
    }
    // During the greeting the caller hears nothing new: the greeting goes on.
    if (m_tookOver)
        say(kWrongCodeText);
}

void RemoteAccessMenu::menuDigit(QChar digit)
{
    // Exit is checked first, so it works from both the call menu and the message menu.
    if (isKey(m_keys.exit, digit)) {
        hangUp(QStringLiteral("Remote access closed by the caller"));
        return;
    }
    if (isKey(m_messagesKey, digit)) {
        loadMessages();
        m_inMessages = true;
        m_messageIndex = 0;
        playMessage();
        return;
    }
    // In the message menu every other key goes to messageDigit; the first key leaves it and starts
    // the calls again.
    if (m_inMessages && !isKey(m_keys.first, digit)) {
        messageDigit(digit);
        return;
    }
    m_inMessages = false;
    if (isKey(m_keys.first, digit)) {
        // Calls that ended since the welcome are counted too.
        loadCalls();
        if (m_calls.isEmpty()) {
            say(kNoCallsText);
            return;
        }
        m_index = 0;
        speakCall();
        return;
    }
    if (isKey(m_keys.next, digit)) {
        if (m_calls.isEmpty()) {
            say(kNoCallsText);
        } else if (m_index + 1 >= m_calls.size()) {
            say(kNoMoreText);
        } else {
            ++m_index;
            speakCall();
        }
        return;
    }
    if (isKey(m_keys.prev, digit)) {
        if (m_calls.isEmpty()) {
            say(kNoCallsText);
        } else if (m_index <= 0) {
            m_index = 0;
            say(kNoEarlierText);
        } else {
            --m_index;
            speakCall();
        }
        return;
    }
    if (isKey(m_keys.play, digit)) {
        if (m_calls.isEmpty()) {
            say(kNoCallsText);
            return;
        }
        // Play with nothing read yet reads the first call.
        if (m_index < 0)
            m_index = 0;
        speakCall();
        return;
    }
    // Not a key of the menu: the text that plays goes on; the caller is still there.
    if (!m_playing)
        armWait();
}

bool RemoteAccessMenu::onGreetingDone()
{
    // False leaves the line to the machine's usual course.
    if (!m_inCall)
        return false;
    if (m_hungUp || m_tookOver)
        return true;
    // A known caller who pressed no key hears the welcome when the greeting ends.
    if (m_authenticated) {
        takeOver();
        loadCalls();
        say(expand(m_options.welcomeText.trimmed().isEmpty() ? kDefaultWelcome
                                                             : m_options.welcomeText,
                   CallInfo()));
        return true;
    }
    if (codeAccessEnabled() && !m_entered.isEmpty()) {
        // The caller is still typing the code when the greeting ends: wait for the rest
        // instead of letting the machine hang up on the owner.
        takeOver();
        armWait();
        return true;
    }
    return false;
}

bool RemoteAccessMenu::onPlayDone()
{
    // A stop the menu caused itself is swallowed, so it is taken neither as the greeting's end nor
    // as a prompt's end.
    if (m_cutting)
        return true;
    // Before the takeover the playback is the greeting, which belongs to the machine.
    if (!m_tookOver)
        return false;
    // Only a message that played to its end counts as heard: one cut by a key, by the
    // caller's hang-up or by its deletion never comes here with its name still set.
    if (m_playing && !m_messagePlaying.isEmpty())
        markHeard(m_messagePlaying);
    m_playing = false;
    m_messagePlaying.clear();
    m_messageWatch.stop();
    // Each finished prompt re-arms the wait, so the caller gets the full time to answer.
    if (!m_hungUp)
        armWait();
    return true;
}

void RemoteAccessMenu::markHeard(const QString &messagePath)
{
    const QFileInfo info(messagePath);
    QString error;
    // A failure is only journalled; the menu goes on.
    if (!HeardMarks::markHeard(m_home.root(), info.path(), info.fileName(), &error))
        journal(QStringLiteral("The message could not be marked heard: ") + error, kTag);
}

void RemoteAccessMenu::takeOver()
{
    if (m_tookOver)
        return;
    m_tookOver = true;
    // The greeting may still be playing.
    m_cutting = true;
    // m_cutting stays set across stopLine, so a play-done reported from inside it is swallowed by
    // onPlayDone.
    if (m_hooks.stopLine)
        m_hooks.stopLine();
    m_cutting = false;
    m_playing = false;
}

void RemoteAccessMenu::messageDigit(QChar digit)
{
    if (isKey(m_keys.next, digit)) {
        // Example: with 2 messages at index 1, next says there are no more messages; with none at
        // all, it says there are no messages.
        if (m_messageIndex + 1 >= m_messages.size()) {
            say(m_messages.isEmpty() ? kNoMessagesText : kNoMoreMessagesText);
            return;
        }
        ++m_messageIndex;
    } else if (isKey(m_keys.prev, digit)) {
        if (m_messageIndex <= 0) {
            say(m_messages.isEmpty() ? kNoMessagesText : kNoEarlierText);
            return;
        }
        --m_messageIndex;
    } else if (!isKey(m_keys.play, digit)) {
        if (!m_playing)
            armWait();
        return;
    }
    playMessage();
}

void RemoteAccessMenu::loadMessages()
{
    const QDate today = m_clock.now().date();
    const CallRecordFile file = CallRecordFile::forDay(m_home, today);
    const QString folder = QFileInfo(file.path()).path();
    m_messages.clear();
    // Records are appended as calls end: the newest message is the last one.
    const QList<CallRecord> records = file.readAll();
    for (auto it = records.crbegin(); it != records.crend(); ++it) {
        // Only records whose message mark is "1" are taken, and their file name is joined to the
        // record file's folder.
        if (it->messageMark() != QLatin1String("1"))
            continue;
        const QString path = folder + '/' + it->messageFileName();
        // A message deleted from the desktop meanwhile, or a link put in its place, is skipped.
        if (QFileInfo(path).isFile() && !QFileInfo(path).isSymLink())
            m_messages.append(path);
    }
}

void RemoteAccessMenu::playMessage()
{
    // menuDigit sets index 0 before calling this, so an empty list lands here and is said aloud.
    if (m_messageIndex < 0 || m_messageIndex >= m_messages.size()) {
        say(kNoMessagesText);
        return;
    }
    // This also clears the previous m_messagePlaying, so a message cut by the next one is never
    // marked heard.
    cutPlayback();
    m_waitTimer.stop();
    const QString path = m_messages.at(m_messageIndex);
    journal(QStringLiteral("Playing message %1 of %2: %3")
                .arg(m_messageIndex + 1)
                .arg(m_messages.size())
                .arg(QFileInfo(path).fileName()),
            kTag);
    // Without a playToLine hook the result is -1 and is handled as a failed play.
    const int r = m_hooks.playToLine ? m_hooks.playToLine(path) : -1;
    if (r != 0) {
        armWait();
        return;
    }
    m_playing = true;
    m_messagePlaying = path;
    // Runs until the playback ends or is cut, since both clear m_messagePlaying.
    m_messageWatch.start();
}

void RemoteAccessMenu::watchMessage()
{
    if (!m_playing || m_messagePlaying.isEmpty()) {
        m_messageWatch.stop();
        return;
    }
    if (QFileInfo::exists(m_messagePlaying))
        return;
    journal(QStringLiteral("The message was deleted while it played: ")
                + QFileInfo(m_messagePlaying).fileName(),
            kTag);
    // cutPlayback clears the name first, so the deleted message is not marked heard.
    cutPlayback();
    armWait();
}

void RemoteAccessMenu::loadCalls()
{
    const QDate today = m_clock.now().date();
    m_calls = CallRecordFile::forDay(m_home, today).readAll();
    // Clamps the index when the list shrank. Example: index 5 with 3 records becomes 2, and an
    // empty list gives -1.
    if (m_index >= m_calls.size())
        m_index = m_calls.size() - 1;
}

void RemoteAccessMenu::speakCall()
{
    if (m_index < 0 || m_index >= m_calls.size())
        return;
    const CallRecord &record = m_calls.at(m_index);
    const CallInfo info = callInfoFromRecord(record);
    QStringList parts;
    // The before and after texts are expanded with this call's details; empty parts are dropped,
    // so the join adds no stray spaces.
    for (const QString &part : { expand(m_options.beforeText, info).trimmed(),
                                 callSentence(record, m_index + 1, m_calls.size()),
                                 expand(m_options.afterText, info).trimmed() }) {
        if (!part.isEmpty())
            parts << part;
    }
    say(parts.join(' '));
}

QString RemoteAccessMenu::callSentence(const CallRecord &record, int position, int count) const
{
    QString text = QStringLiteral("Call %1 of %2").arg(position).arg(count);
    const QString name = record.callerName();
    const QString number = record.callerNumber();
    // A call kind of "1" reads as outgoing. Example: position 2 of 4, kind "1", no name, no number
    // and no time gives "Call 2 of 4, to an unknown caller."
    const bool outgoing = record.callKind() == QStringLiteral("1");
    text += outgoing ? QStringLiteral(", to ") : QStringLiteral(", from ");
    if (!isUnknown(name))
        text += name;
    else if (!isUnknown(number))
        text += QStringLiteral("number ") + ServiceTemplateExpander::spacedNumber(number).trimmed();
    else
        text += QStringLiteral("an unknown caller");
    const QString timeText = record.time();
    if (!timeText.isEmpty()) {
        // A time that does not parse is read out as stored.
        const QTime t = m_localeText.parseTime(timeText);
        text += QStringLiteral(", at ")
            + (t.isValid() ? m_locale.toString(t, QLocale::ShortFormat) : timeText);
    }
    return text + '.';
}

CallInfo RemoteAccessMenu::callInfoFromRecord(const CallRecord &record)
{
    CallInfo info;
    // Empty fields leave CallInfo's own defaults in place; date and time are copied as they are.
    if (!record.callerName().isEmpty())
        info.sCallerName = record.callerName();
    if (!record.callerNumber().isEmpty())
        info.sCallerNumber = record.callerNumber();
    info.sDate = record.date();
    info.sTime = record.time();
    if (!record.duration().isEmpty())
        info.sDuration = record.duration();
    if (!record.callKind().isEmpty())
        info.sCallKind = record.callKind();
    return info;
}

void RemoteAccessMenu::say(const QString &text)
{
    cutPlayback();
    m_waitTimer.stop();
    // Blank text or no speech engine means nothing plays, but the wait still runs, so a silent
    // menu still hangs up.
    if (text.trimmed().isEmpty() || !m_speech) {
        armWait();
        return;
    }
    // The work file lives in a hidden folder of its own: in Greets/ every greeting list
    // would offer it. A link in its place would make the speech write wherever it points.
    const QString dir = m_home.path(kWorkFolder);
    const QString path = dir + '/' + kWorkFile;
    QDir().mkpath(dir);
    // The folder is limited to the owner each time, before the link checks below.
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (QFileInfo(dir).isSymLink() || QFileInfo(path).isSymLink() || !QFileInfo(dir).isDir()) {
        journal(QStringLiteral("The speech work file is a link or has no folder; not written"),
                kTag);
        armWait();
        return;
    }
    if (!m_speech->speakToWave(text, path)) {
        journal(QStringLiteral("Speech could not render the remote access text"), kTag);
        armWait();
        return;
    }
    const int r = m_hooks.playToLine ? m_hooks.playToLine(path) : -1;
    if (r != 0) {
        // The failing play already journalled its reason; the caller may press a key again.
        armWait();
        return;
    }
    // cutPlayback left m_messagePlaying empty, so the end of a spoken text marks nothing heard.
    m_playing = true;
}

void RemoteAccessMenu::cutPlayback()
{
    // Cleared before the early return, so once anything is cut no message can later be marked
    // heard.
    m_messagePlaying.clear();
    m_messageWatch.stop();
    if (!m_playing)
        return;
    m_cutting = true;
    if (m_hooks.stopLine)
        m_hooks.stopLine();
    m_cutting = false;
    m_playing = false;
}

void RemoteAccessMenu::hangUp(const QString &why)
{
    // Runs once per call; later reasons are not journalled.
    if (m_hungUp)
        return;
    m_hungUp = true;
    m_waitTimer.stop();
    cutPlayback();
    journal(why, kTag);
    if (m_hooks.drop)
        m_hooks.drop();
    // Emitted even when no drop hook is set.
    emit dropped();
}

void RemoteAccessMenu::armWait()
{
    if (!m_inCall || m_hungUp)
        return;
    // By default 20 s while the code is awaited and 60 s in the menu; the setters change both.
    m_waitTimer.start(m_authenticated ? m_menuIdleMs : m_codeWaitMs);
}

void RemoteAccessMenu::waitExpired()
{
    // A playback still running keeps the line; the timer is not re-armed here, and onPlayDone arms
    // it when the playback ends.
    if (!m_inCall || m_hungUp || m_playing)
        return;
    hangUp(QStringLiteral("Remote access: no key pressed; dropping the call"));
}

bool RemoteAccessMenu::isKey(const QString &key, QChar digit) const
{
    const QString k = key.trimmed();
    // Compared case-insensitively, so a key set as "a" matches a typed "A".
    return !k.isEmpty() && k.compare(QString(digit), Qt::CaseInsensitive) == 0;
}

QString RemoteAccessMenu::expand(const QString &text, const CallInfo &info) const
{
    // Empty text skips the expander.
    if (text.isEmpty())
        return text;
    return m_expander.expandTemplate(text, info);
}

void RemoteAccessMenu::journal(const QString &text, const QString &tag) const
{
    // Without a journal hook the line is dropped.
    if (m_hooks.journal)
        m_hooks.journal(text, tag);
}

} // namespace quorvel
