// The feed's lines as clients parse them, and the reader of what clients send.
#include "shared/ncid/NcidText.h"
#include "service/ncid/NcidAllowList.h"
#include "shared/ncid/NcidLineReader.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// label is passed through as the line's prefix, independent of the call's data.
struct CallCase {
    const char *what;
    NcidCall call;
    const char *label;
    const char *line;
};

TEST(NcidText, CallLinesCarryTheRecordsCallerInTheProtocolsFields)
{
    const QDate d(2026, 3, 7);
    const QTime t(9, 5, 42);
    // Expected forms: the date is day, month and year with no separators; the time is HHmm without
    // seconds. "UNKNOWN" with PRIVATE or OUT OF AREA is sent as that text (OUT-OF-AREA hyphenated)
    // in both fields. Each '*' becomes '-' and each CR or LF becomes a space, so a name can
    // neither add a field nor start a new line. Empty fields become NO NUMBER and NO NAME, and an
    // invalid time prints as 0000.
    const CallCase cases[] = {
        { "plain caller",
          { d, t, "5551234", "JOHN SMITH" },
          "CID",
          "CID: *DATE*03072026*TIME*0905*LINE*-*NMBR*5551234*MESG*NONE*NAME*JOHN SMITH*\r\n" },
        { "blocked caller",
          { d, t, "18005550000", "ACME SALES" },
          "HUP",
          "HUP: *DATE*03072026*TIME*0905*LINE*-*NMBR*18005550000*MESG*NONE*NAME*ACME SALES*\r\n" },
        { "withheld",
          { d, t, "UNKNOWN", "PRIVATE" },
          "CID",
          "CID: *DATE*03072026*TIME*0905*LINE*-*NMBR*PRIVATE*MESG*NONE*NAME*PRIVATE*\r\n" },
        { "out of area",
          { d, t, "UNKNOWN", "OUT OF AREA" },
          "CIDLOG",
          "CIDLOG: "
          "*DATE*03072026*TIME*0905*LINE*-*NMBR*OUT-OF-AREA*MESG*NONE*NAME*OUT-OF-AREA*\r\n" },
        { "separator and line end in a name",
          { d, t, "555*1", "A*B\r\nCID: *X*" },
          "CID",
          "CID: *DATE*03072026*TIME*0905*LINE*-*NMBR*555-1*MESG*NONE*NAME*A-B  CID: -X-*\r\n" },
        { "no caller ID at all keeps our texts",
          { d, t, "UNKNOWN", "UNKNOWN" },
          "CID",
          "CID: *DATE*03072026*TIME*0905*LINE*-*NMBR*UNKNOWN*MESG*NONE*NAME*UNKNOWN*\r\n" },
        { "empty fields",
          { d, t, "", "" },
          "CID",
          "CID: *DATE*03072026*TIME*0905*LINE*-*NMBR*NO NUMBER*MESG*NONE*NAME*NO NAME*\r\n" },
        { "invalid time",
          { d, QTime(), "1", "N" },
          "CIDLOG",
          "CIDLOG: *DATE*03072026*TIME*0000*LINE*-*NMBR*1*MESG*NONE*NAME*N*\r\n" },
    };
    for (const CallCase &c : cases)
        EXPECT_EQ(NcidText::callLine(c.label, c.call), QByteArray(c.line)) << c.what;
}

TEST(NcidText, RingLinesAndStartupLines)
{
    // Ring lines carry the full time with seconds, and count 0 is printed like any other count.
    EXPECT_EQ(NcidText::ringLine(3, QTime(14, 2, 9)), "CIDINFO: *LINE*-*RING*3*TIME*14:02:09*\r\n");
    EXPECT_EQ(NcidText::ringLine(0, QTime(23, 59, 59)),
              "CIDINFO: *LINE*-*RING*0*TIME*23:59:59*\r\n");
    EXPECT_EQ(NcidText::serverGreeting(),
              "200 Server: quorline 1.0\r\n210 API: 1.0 Feature Set 1\r\n");
    EXPECT_EQ(NcidText::callLogEmpty(), "252 Call log empty\r\n");
    EXPECT_EQ(NcidText::callLogEnd() + NcidText::startupEnd(),
              "250 End of call log\r\n300 End of connection startup\r\n");
}

TEST(NcidLineReader, SplitsLinesAcrossChunksAndClosesOnALineWithoutEnd)
{
    NcidLineReader r;
    // The first chunk yields one complete line. "REQ: " is held until the next chunk ends it. Both
    // CRLF and a lone LF end a line, and the ending is stripped.
    EXPECT_TRUE(r.feed("HELLO: IDENT: client 1.0\r\nREQ: ").size() == 1);
    const QList<QByteArray> lines = r.feed("PAUSE\nx\r\n");
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "REQ: PAUSE");
    EXPECT_EQ(lines[1], "x");
    EXPECT_FALSE(r.overflowed());

    NcidLineReader exact;
    // The limit counts content only: exactly kMaxClientLine bytes plus CRLF is accepted.
    EXPECT_EQ(exact.feed(QByteArray(NcidText::kMaxClientLine, 'a') + "\r\n").size(), 1);
    EXPECT_FALSE(exact.overflowed()) << "a line of exactly the limit is fine";

    NcidLineReader slow;
    // Fed one byte at a time, the reader overflows only at limit + 1. After an overflow, even a
    // line end yields no lines.
    for (int i = 0; i < NcidText::kMaxClientLine; ++i)
        slow.feed("b");
    EXPECT_FALSE(slow.overflowed());
    slow.feed("b");
    EXPECT_TRUE(slow.overflowed()) << "a line that never ends is cut off one byte past the limit";
    EXPECT_TRUE(slow.feed("\n").isEmpty());

    NcidLineReader longLine;
    // A too-long line overflows even when its ending arrives in the same chunk.
    longLine.feed(QByteArray(NcidText::kMaxClientLine + 10, 'c') + "\n");
    EXPECT_TRUE(longLine.overflowed());
}

TEST(NcidAllowList, NetworksAddressesAndTheLoopbackDefault)
{
    // A whitespace-only list falls back to loopback in IPv4, IPv6 and IPv4-mapped IPv6 form.
    const NcidAllowList none = NcidAllowList::parse("  ");
    EXPECT_TRUE(none.allows(QHostAddress("127.0.0.1")));
    EXPECT_TRUE(none.allows(QHostAddress("::1")));
    EXPECT_TRUE(none.allows(QHostAddress("::ffff:127.0.0.1")));
    EXPECT_FALSE(none.allows(QHostAddress("192.168.1.20")));

    // Entries may be separated by ';', ',' or spaces. Entries that do not parse are collected in
    // rejected() in order, and the valid ones still apply. An IPv4-mapped IPv6 peer matches an
    // IPv4 network.
    const NcidAllowList lan
        = NcidAllowList::parse("192.168.1.0/24; 10.0.0.7,fd00::/8 bogus 300.1.1.1");
    EXPECT_TRUE(lan.allows(QHostAddress("192.168.1.20")));
    EXPECT_TRUE(lan.allows(QHostAddress("::ffff:192.168.1.20")));
    EXPECT_FALSE(lan.allows(QHostAddress("192.168.2.20")));
    EXPECT_TRUE(lan.allows(QHostAddress("10.0.0.7")));
    EXPECT_FALSE(lan.allows(QHostAddress("10.0.0.8")));
    EXPECT_TRUE(lan.allows(QHostAddress("fd12::5")));
    EXPECT_FALSE(lan.allows(QHostAddress("127.0.0.1")))
        << "a list replaces the loopback default; the user lists 127.0.0.1 to keep it";
    EXPECT_EQ(lan.rejected(), (QStringList { "bogus", "300.1.1.1" }));
}

} // namespace
