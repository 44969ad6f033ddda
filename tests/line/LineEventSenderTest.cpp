/*
 * Tests LineEventSender by giving it a send callback that records each channel and field list, and
 * an index callback, then comparing what was recorded. The table test runs each action against a
 * fresh sender whose index is always 3. The second test changes the index between two sends to
 * show that it is read anew for each message.
 */
#include "service/line/LineEventSender.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

using namespace quorvel;

namespace {

using Sent = std::vector<std::pair<int, QStringList>>;

// One table case: a label for the failure trace, an action on the sender, and the exact sends
// expected, in order.
struct Row {
    const char *what;
    std::function<void(const LineEventSender &)> act;
    Sent expected;
};

TEST(LineEventSender, EveryMessageGoesOutOnItsChannelWithItsFields)
{
    CallOptions options;
    options.bShowCall = true;
    options.nCallDisplayStyle = 2;
    options.bShowLineControl = false;
    const LineEventSender::Caller caller { QStringLiteral("SMITH JOHN"), QStringLiteral("5551234"),
                                           QStringLiteral("John"), QStringLiteral("john.png") };
    // The seven fields a caller-ID message carries after its type and index: the four caller
    // fields, then bShowCall as "True", the display style "2" and bShowLineControl as "False".
    const QStringList cid
        = { QStringLiteral("SMITH JOHN"), QStringLiteral("5551234"), QStringLiteral("John"),
            QStringLiteral("john.png"),   QStringLiteral("True"),    QStringLiteral("2"),
            QStringLiteral("False") };

    const std::vector<Row> rows = {
        { "line open, automatic",
          [](auto &e) { e.lineStatus(0, true); },
          { { 407, { "LineStatus", "3", "0", "True" } } } },
        { "line closed, manual",
          [](auto &e) { e.lineStatus(1, false); },
          { { 407, { "LineStatus", "3", "1", "False" } } } },
        { "modem offer",
          [](auto &e) { e.tapiIncoming(); },
          { { 407, { "Tapi_Incomming", "3", "False" } } } },
        { "serial offer",
          [](auto &e) { e.commIncoming(); },
          { { 407, { "Comm_Incomming", "3", "False" } } } },
        { "ring", [](auto &e) { e.ring(4); }, { { 407, { "Tapi_Ring", "3", "4", "False" } } } },
        { "modem caller ID",
          [&](auto &e) { e.tapiCallerId(caller, options); },
          { { 409, QStringList { "Tapi_CID", "3" } + cid } } },
        { "serial caller ID",
          [&](auto &e) { e.commCallerId(caller, options); },
          { { 407, QStringList { "Comm_CID", "3" } + cid } } },
        { "unknown caller keeps empty contact fields",
          [&](auto &e) {
              // Default CallOptions show up as "False", "0", "False"; the empty contact fields
              // still go out as empty strings, so the field count stays the same.
              e.tapiCallerId({ "O", "P", {}, {} }, CallOptions());
          },
          { { 409, { "Tapi_CID", "3", "O", "P", "", "", "False", "0", "False" } } } },
        { "connected", [](auto &e) { e.connected(); }, { { 407, { "Tapi_Connected", "3" } } } },
        { "dialing", [](auto &e) { e.dialing(); }, { { 407, { "Tapi_Dialing", "3" } } } },
        { "greeting", [](auto &e) { e.playGreet(); }, { { 407, { "PlayGreet", "3" } } } },
        { "modem idle: 410 first, then 407",
          [](auto &e) { e.tapiIdle(QStringLiteral("1")); },
          { { 410, { "Tapi_Idle", "3", "1" } }, { 407, { "Tapi_Idle", "3", "1" } } } },
        { "serial idle", [](auto &e) { e.commIdle(); }, { { 407, { "Comm_Idle", "3" } } } },
    };

    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // A new record and sender for each row, so that sends from one row never appear in another
        // row's comparison.
        Sent sent;
        const LineEventSender events(
            [&sent](int channel, const QStringList &fields) { sent.emplace_back(channel, fields); },
            []() { return 3; });
        row.act(events);
        // The whole vector is compared, so the count and order of sends matter, as in the modem
        // idle row where 410 must come before 407.
        EXPECT_EQ(sent, row.expected);
    }
}

TEST(LineEventSender, LineIndexIsReadAtEachSend)
{
    // The device index changes when the line opens on another modem; a message must carry the
    // index of the moment it is sent.
    int index = 0;
    Sent sent;
    const LineEventSender events(
        [&sent](int channel, const QStringList &fields) { sent.emplace_back(channel, fields); },
        [&index]() { return index; });
    events.connected();
    index = 2;
    events.connected();
    ASSERT_EQ(sent.size(), 2u);
    // value(1) is the index field that follows the message type.
    EXPECT_EQ(sent[0].second.value(1), QStringLiteral("0"));
    EXPECT_EQ(sent[1].second.value(1), QStringLiteral("2"));
}

} // namespace
