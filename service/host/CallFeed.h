#pragma once

#include "shared/ncid/NcidText.h"

#include <QTime>

namespace quorvel {

// Who else hears about calls as they happen (the network caller-ID feed). The line form reports
// each call here; a feed never changes how the call is handled.
class CallFeed {
public:
    virtual ~CallFeed() = default;
    // The caller is known, before the pick-up decision takes effect.
    virtual void callerKnown(const NcidCall &call) = 0;
    // The caller is dropped by a hang-up rule.
    virtual void callBlocked(const NcidCall &call) = 0;
    virtual void ring(int count, const QTime &time) = 0;
    virtual void callEnded(const QTime &time) = 0;
};

} // namespace quorvel
