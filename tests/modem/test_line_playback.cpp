#include "controls/modem/LinePlayback.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// The modem is handed audio at the pace it plays (8 samples a millisecond), `lead` ahead at most;
// too much at once overflows its buffer and the caller hears clicks, too little and he hears gaps.
TEST(LinePlayback, PacesAudioToTheModem)
{
    struct Case {
        const char *what;
        qint64 now, start, sent, queued, backlog;
        int lead;
        qint64 expectStart, expectSamples;
    };
    const Case cases[] = {
        { "first feed: the lead and no more", 0, 0, 0, 80000, 0, 300, 0, 2400 },
        { "less queued than the lead", 0, 0, 0, 1000, 0, 300, 0, 1000 },
        { "a second in: what was played since", 1000, 0, 8000, 80000, 0, 300, 0, 2400 },
        { "exactly the lead ahead: nothing", 100, 0, 3200, 80000, 0, 300, 0, 0 },
        { "further ahead than the lead: nothing, never negative", 0, 0, 8000, 800, 0, 300, 0, 0 },
        { "no lead", 500, 0, 0, 80000, 0, 0, 0, 4000 },
        { "port backlog keeps a tenth of a second in flight", 1000, 0, 8000, 80000, 500, 300, 0,
          300 },
        { "port backlog of a tenth: nothing", 1000, 0, 8000, 80000, 800, 300, 0, 0 },
        { "port backlog over a tenth: nothing", 1000, 0, 8000, 80000, 5000, 300, 0, 0 },
        // Starved: everything sent has played and nothing waits. The clock restarts now, so the
        // audio that comes next is not pushed in as a burst.
        { "starved: counted from now", 5000, 0, 8000, 0, 0, 300, 4000, 0 },
        { "after a starve only the lead goes", 5000, 4000, 8000, 80000, 0, 300, 4000, 2400 },
        { "not starved while audio waits", 5000, 0, 8000, 10, 0, 300, 0, 10 },
        { "still playing: not starved", 500, 0, 8000, 0, 0, 300, 0, 0 },
    };
    for (const Case &c : cases) {
        const LinePlayback::Pace p
            = LinePlayback::pace(c.now, c.start, c.sent, c.queued, c.backlog, c.lead);
        EXPECT_EQ(p.startMs, c.expectStart) << c.what;
        EXPECT_EQ(p.samples, c.expectSamples) << c.what;
    }
}

TEST(LinePlayback, CountsWhatWasPlayedAndWhatIsLeft)
{
    struct Case {
        qint64 now, start, sent;
        bool streaming;
        qint64 played, unplayed;
    };
    const Case cases[] = {
        { 400, 0, 8000, true, 400, 600 }, // handed a second, 0.4 s of it played
        { 2000, 0, 8000, true, 1000, 0 }, // played out: never more than was handed
        { 400, 0, 8000, false, 1000, 600 }, // not streaming: what was handed
        { 1000, 600, 8000, true, 400, 600 }, // restarted after a starve: counted from then
        { 0, 0, 0, true, 0, 0 },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(LinePlayback::playedMs(c.now, c.start, c.sent, c.streaming), c.played)
            << c.now << "/" << c.sent;
        EXPECT_EQ(LinePlayback::unplayedMs(c.now, c.start, c.sent), c.unplayed)
            << c.now << "/" << c.sent;
    }
}

} // namespace
