#pragma once

#include "shared/call/CallOptions.h"

#include <QString>

#include <optional>

namespace quorvel {

// What the line does with an incoming call once its caller is known: the matched contact's
// rule against the options it left behind. Pure, so every combination can be checked
// without a modem.
struct CallDecision {
    // Where the caller ID came from. The serial port reports it before the telephony line
    // holds the call, and its record keeps the contact's plain name.
    enum class Source { Modem, Serial };

    enum class Action {
        // No contact matched: the defaults decide at each ring.
        Rings,
        // The machine answers once the rings reach the contact's count.
        Machine,
        // A contact without the machine: rings no longer answer.
        NoAutoAnswer,
        // The do-nothing rule: the call rings on, and an answer asked for earlier is withdrawn.
        RingOn,
        // The hang-up rule: answer at once and drop on connect.
        Drop,
    };

    Action action = Action::Rings;
    // Appended to the contact's name as the call's display name.
    QString displaySuffix;

    // `contactGreeting` is the matched contact's greeting name; empty optional when no contact
    // matched.
    static CallDecision decide(const CallOptions &options,
                               const std::optional<QString> &contactGreeting, Source source);

    bool operator==(const CallDecision &) const = default;
};

} // namespace quorvel
