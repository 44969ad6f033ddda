#include "service/line/CallDecision.h"

namespace quorvel {

CallDecision CallDecision::decide(const CallOptions &options,
                                  const std::optional<QString> &contactGreeting, Source source)
{
    CallDecision decision;
    if (!contactGreeting)
        return decision;

    // Only the modem path names the rule in the record: the serial path's result is the
    // contact's name alone.
    const bool named = source == Source::Modem;
    // The greeting's name, not its padded field: the result field holds 64 bytes. A contact
    // without a greeting of its own is named alone, as a caller greeted by the defaults is.
    const QString greeting = contactGreeting->trimmed();
    if (options.bAnswerMachine && named && !greeting.isEmpty())
        decision.displaySuffix = QStringLiteral(" (") + greeting + ')';

    if (options.bHangUp) {
        decision.action = Action::Drop;
        if (named)
            decision.displaySuffix += QStringLiteral(" (Hang Up)");
    } else if (options.bDoNothing) {
        decision.action = Action::RingOn;
        if (named)
            decision.displaySuffix += QStringLiteral(" (Nothing)");
    } else {
        decision.action = options.bAnswerMachine ? Action::Machine : Action::NoAutoAnswer;
    }
    return decision;
}

} // namespace quorvel
