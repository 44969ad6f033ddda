#include "service/line/CallDecision.h"

#include <gtest/gtest.h>

#include <optional>

using namespace quorvel;

namespace {

using A = CallDecision::Action;
using S = CallDecision::Source;

struct Row {
    const char *what;
    bool matched;
    bool machine;
    bool hangUp;
    bool doNothing;
    S source;
    A action;
    const char *suffix;
    const char *greeting = "Hello";
};

// The contact's greeting is "Hello" unless a row says otherwise; rules are as the contact left
// them in the options.
const Row kRows[] = {
    // No contact: the defaults decide at each ring, whatever the options say.
    { "unknown caller, machine on", false, true, false, false, S::Modem, A::Rings, "" },
    { "unknown caller, rules set", false, true, true, true, S::Modem, A::Rings, "" },
    { "unknown caller on the port", false, true, true, false, S::Serial, A::Rings, "" },
    // A contact: the machine answers, or nothing answers automatically.
    { "contact with machine", true, true, false, false, S::Modem, A::Machine, " (Hello)" },
    { "contact without machine", true, false, false, false, S::Modem, A::NoAutoAnswer, "" },
    { "contact with machine on the port", true, true, false, false, S::Serial, A::Machine, "" },
    { "contact without machine on the port", true, false, false, false, S::Serial, A::NoAutoAnswer,
      "" },
    // Hang-up rule: answered and dropped; the greeting named first when the machine was on.
    { "hang up", true, false, true, false, S::Modem, A::Drop, " (Hang Up)" },
    { "hang up over machine", true, true, true, false, S::Modem, A::Drop, " (Hello) (Hang Up)" },
    { "hang up beats do nothing", true, false, true, true, S::Modem, A::Drop, " (Hang Up)" },
    { "hang up on the port", true, true, true, false, S::Serial, A::Drop, "" },
    // Do-nothing rule: rings on, even with the machine on.
    { "do nothing", true, false, false, true, S::Modem, A::RingOn, " (Nothing)" },
    { "do nothing over machine", true, true, false, true, S::Modem, A::RingOn,
      " (Hello) (Nothing)" },
    { "do nothing on the port", true, true, false, true, S::Serial, A::RingOn, "" },
    // A contact without a greeting of its own: its name stands alone, never with "()".
    { "no greeting, machine", true, true, false, false, S::Modem, A::Machine, "", "" },
    { "no greeting, do nothing over machine", true, true, false, true, S::Modem, A::RingOn,
      " (Nothing)", "" },
    { "no greeting, hang up over machine", true, true, true, false, S::Modem, A::Drop, " (Hang Up)",
      "" },
    { "blank greeting, machine", true, true, false, false, S::Modem, A::Machine, "", "  " },
};

TEST(CallDecision, RuleAndSourceGiveActionAndDisplaySuffix)
{
    for (const Row &row : kRows) {
        SCOPED_TRACE(row.what);
        CallOptions options;
        options.bAnswerMachine = row.machine;
        options.bHangUp = row.hangUp;
        options.bDoNothing = row.doNothing;
        const std::optional<QString> greeting
            = row.matched ? std::optional(QString::fromLatin1(row.greeting)) : std::nullopt;
        const CallDecision decision = CallDecision::decide(options, greeting, row.source);
        EXPECT_EQ(decision.action, row.action);
        EXPECT_EQ(decision.displaySuffix.toStdString(), row.suffix);
    }
}

} // namespace
