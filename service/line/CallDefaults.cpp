/*
 * Builds the options a call starts from by reading each catalogue setting through the readBool,
 * readNumber and readText helpers.
 */
#include "service/line/CallDefaults.h"

#include "shared/settings/RegistryRoutines.h"
#include "shared/settings/SettingsCatalogue.h"

namespace quorvel {

CallOptions CallDefaults::load(const RegistryRoutines &settings)
{
    using namespace catalogue;
    CallOptions o;

    o.bDesktopRunning = readBool(settings, kDesktopRunning);
    o.bEventsOnlyWithDesktop = readBool(settings, kEventsOnlyWithDesktop);

    o.bAnswerMachine = readBool(settings, kAnswerUnanswered);
    o.nRings = readNumber(settings, kRingsBeforeAnswer);
    // The greeting setting holds a bare name, so ".wav" is appended here; sSoundFile below keeps
    // its setting as read, because the caller resolves it through soundFileName.
    o.sGreetingFile = readText(settings, kGreeting) + QStringLiteral(".wav");

    o.bWaitForCallerID = readBool(settings, kReportOnCallerId);
    o.bShowLineControl = readBool(settings, kShowLineControl);
    o.nCallDisplayStyle = readNumber(settings, kCallDisplayStyle);
    o.bShowCall = readBool(settings, kShowCall);
    o.bPlaySound_IC = readBool(settings, kPlayOnCall);
    o.sSoundFile = readText(settings, kCallSound);
    o.bSayCall = readBool(settings, kSayOnCall);
    o.sSayText = readText(settings, kCallSpeechText);
    return o;
}

} // namespace quorvel
