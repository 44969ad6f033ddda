#include "shared/channel/ChannelMessage.h"

#include <gtest/gtest.h>

using namespace quorvel;

// A contact's name pasted with its line break, or a caller name with one, must not move the
// fields after it: "Tapi_CID" keeps its nine fields and every field its place.
TEST(ChannelMessage, AFieldWithLineBreaksKeepsEveryFieldInItsPlace)
{
    struct Case {
        const char *what;
        QString name;
        QString received;
    };
    const Case cases[] = {
        { "CR LF inside", "Jane\r\nDoe", "Jane Doe" },
        { "CR LF at the end", "Jane Doe\r\n", "Jane Doe " },
        { "CR LF at the start", "\r\nJane", " Jane" },
        { "lone CR and lone LF", "Jane\rA\nB", "Jane A B" },
        { "a run of breaks", "Jane\r\n\r\n\nDoe", "Jane Doe" },
        { "CR then the separator", "Jane\r", "Jane " },
        { "no break", "Jane Doe", "Jane Doe" },
        { "empty", "", "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QStringList sent { "Tapi_CID", "0",     "CALLER", "5550101", c.name,
                                 "jane.png", "False", "1",      "True" };
        const QStringList got = ChannelMessage::split(ChannelMessage::join(sent));
        ASSERT_EQ(got.size(), 9);
        EXPECT_EQ(got[4], c.received);
        QStringList rest = sent;
        rest[4] = c.received;
        EXPECT_EQ(got, rest);
    }
}

// The last field broken in two by its own line break would give the message a tenth field.
TEST(ChannelMessage, BreaksInTheFirstAndLastFieldsAddNoField)
{
    const QStringList got
        = ChannelMessage::split(ChannelMessage::join({ "Tapi_CID\n", "0", "x", "True\r\n" }));
    EXPECT_EQ(got, (QStringList { "Tapi_CID ", "0", "x", "True " }));
}
