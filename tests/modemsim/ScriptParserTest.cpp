/*
 * Tests ScriptParser at two levels. parseLine must turn each script word into its ScriptCommand
 * kind and fill the text, name, seconds and count fields. It must report blank and comment lines
 * as Empty, and bad lines as Error with the caller's line number and a message naming the problem.
 * parse() on a whole byte script must number lines from 1 and keep going past bad lines, so every
 * error is collected next to the good commands.
 */
#include "tools/quorvel-modemsim/ScriptParser.h"

#include <gtest/gtest.h>

using namespace quorvel::modemsim;
using Kind = ScriptCommand::Kind;

namespace {

// Passes line number 7 so every table case can check that the number is copied into the command.
// On a non-Command result it fails the test with the parser's message, but still returns the
// command so the field checks go on.
ScriptCommand parseOne(const QString &line)
{
    ScriptCommand c;
    ScriptError e;
    EXPECT_EQ(ScriptParser::parseLine(line, 7, &c, &e), ScriptParser::LineResult::Command)
        << line.toStdString() << ": " << e.message.toStdString();
    return c;
}

} // namespace

TEST(ScriptParser, LinesBecomeCommands)
{
    // Fields a command does not use are expected to come back as the defaults written here: empty
    // strings and zeros.
    struct Case {
        const char *line;
        Kind kind;
        const char *text;
        const char *name;
        double seconds;
        int count;
    };
    // The table fixes the trimming and case rules. Spacing after the keyword is dropped, but
    // spacing inside the argument is kept ("two  blanks", "JOHN  SMITH"). dtmf digits and expect
    // patterns are upper-cased; dle keeps its letter as given. mute and unmute share Kind::Mute
    // and differ only in count, 1 or 0. A trailing carriage return is ignored.
    const Case cases[] = {
        { "ring", Kind::Ring, "", "", 0, 0 },
        { "  RING  ", Kind::Ring, "", "", 0, 0 },
        { "ringing 4", Kind::Ringing, "", "", 0, 4 },
        { "send NMBR = 5551234", Kind::Send, "NMBR = 5551234", "", 0, 0 },
        { "send MESG = 0C0A3130", Kind::Send, "MESG = 0C0A3130", "", 0, 0 },
        { "send  two  blanks", Kind::Send, "two  blanks", "", 0, 0 },
        { "send", Kind::Send, "", "", 0, 0 },
        { "cid 5551234", Kind::CallerId, "5551234", "", 0, 0 },
        { "cid 5551234 JOHN  SMITH ", Kind::CallerId, "5551234", "JOHN  SMITH", 0, 0 },
        { "cid P", Kind::CallerId, "P", "", 0, 0 },
        { "wait 0.25", Kind::Wait, "", "", 0.25, 0 },
        { "wait 2", Kind::Wait, "", "", 2, 0 },
        { "wait .5", Kind::Wait, "", "", 0.5, 0 },
        { "wait 0", Kind::Wait, "", "", 0, 0 },
        { "hangup", Kind::Hangup, "", "", 0, 0 },
        { "dtmf 12#*ab", Kind::Dtmf, "12#*AB", "", 0, 0 },
        { "dle d", Kind::Dle, "d", "", 0, 0 },
        { "voice  /tmp/my message.wav ", Kind::Voice, "/tmp/my message.wav", "", 0, 0 },
        { "splitconnect 0.2", Kind::SplitConnect, "", "", 0.2, 0 },
        { "expect ata 5", Kind::Expect, "ATA", "", 5, 0 },
        { "expect AT+VTX 0.5", Kind::Expect, "AT+VTX", "", 0.5, 0 },
        { "answer", Kind::Answer, "", "", 0, 0 },
        { "exit", Kind::Exit, "", "", 0, 0 },
        { "exit 7", Kind::Exit, "", "", 0, 7 },
        { "ring\r", Kind::Ring, "", "", 0, 0 },
        { "mute", Kind::Mute, "", "", 0, 1 },
        { "unmute", Kind::Mute, "", "", 0, 0 },
    };
    for (const Case &c : cases) {
        const ScriptCommand got = parseOne(QString::fromUtf8(c.line));
        SCOPED_TRACE(c.line);
        EXPECT_EQ(got.kind, c.kind);
        EXPECT_EQ(got.text, QString::fromUtf8(c.text));
        EXPECT_EQ(got.name, QString::fromUtf8(c.name));
        EXPECT_DOUBLE_EQ(got.seconds, c.seconds);
        // count holds the ring total for ringing, the code for exit and the on/off flag for mute,
        // so every case checks it.
        EXPECT_EQ(got.count, c.count);
        EXPECT_EQ(got.line, 7);
    }
}

TEST(ScriptParser, BlankAndCommentLinesAreEmpty)
{
    // A lone carriage return counts as blank, so a script with CRLF endings yields no error for
    // its empty lines.
    for (const char *line : { "", "   ", "# a comment", "   # indented comment", "\r" }) {
        ScriptCommand c;
        ScriptError e;
        EXPECT_EQ(ScriptParser::parseLine(QString::fromUtf8(line), 1, &c, &e),
                  ScriptParser::LineResult::Empty)
            << line;
    }
}

TEST(ScriptParser, BadLinesAreErrorsNamingTheProblem)
{
    struct Case {
        const char *line;
        const char *messagePart;
    };
    // Ranges come from the rejected cases. ringing needs a count above 0. wait must be a plain
    // non-negative number that is not too large, so "1s", "nan" and "1e9" all fail. exit takes 0
    // to 255. expect needs both a pattern and a number of seconds above 0.
    const Case cases[] = {
        { "rang", "unknown command 'rang'" },
        { "ring 2", "takes no arguments" },
        { "hangup now", "takes no arguments" },
        { "mute 5", "takes no arguments" },
        { "ringing", "ringing needs" },
        { "ringing 0", "ringing needs" },
        { "ringing two", "ringing needs" },
        { "cid", "cid needs a number" },
        { "wait", "wait needs" },
        { "wait -1", "wait needs" },
        { "wait 1s", "wait needs" },
        { "wait nan", "wait needs" },
        { "wait 1e9", "wait needs" },
        { "dtmf 12x", "'X' is not a DTMF digit" },
        { "dtmf", "dtmf needs" },
        { "dtmf 1 2", "dtmf needs" },
        { "dle bb", "dle needs" },
        { "voice", "voice needs" },
        { "expect ATA", "expect needs" },
        { "expect ATA 0", "not a number of seconds above 0" },
        { "expect ATA soon", "not a number of seconds above 0" },
        { "exit 256", "exit takes" },
        { "exit -1", "exit takes" },
    };
    for (const Case &c : cases) {
        ScriptCommand cmd;
        ScriptError e;
        ASSERT_EQ(ScriptParser::parseLine(QString::fromUtf8(c.line), 12, &cmd, &e),
                  ScriptParser::LineResult::Error)
            << c.line;
        // The error carries the line number the caller passed in, not one the parser counts
        // itself.
        EXPECT_EQ(e.line, 12);
        EXPECT_TRUE(e.message.contains(QString::fromUtf8(c.messagePart)))
            << c.line << " -> " << e.message.toStdString();
    }
}

TEST(ScriptParser, WholeScriptKeepsLineNumbersAndCollectsEveryError)
{
    const QByteArray script = "# incoming call\r\n"
                              "ring\r\n"
                              "\r\n"
                              "cid 5551234 JOHN SMITH\n"
                              "wiat 1\n"
                              "dtmf 1#\n"
                              "expect ATA\n";
    const ScriptParseResult r = ScriptParser::parse(script);
    // Three commands and two errors together show that parse() does not stop at the first bad
    // line.
    ASSERT_EQ(r.commands.size(), 3);
    EXPECT_EQ(r.commands.at(0).line, 2);
    EXPECT_EQ(r.commands.at(1).line, 4);
    EXPECT_EQ(r.commands.at(1).name, QStringLiteral("JOHN SMITH"));
    EXPECT_EQ(r.commands.at(2).line, 6);
    EXPECT_EQ(r.commands.at(2).text, QStringLiteral("1#"));
    ASSERT_EQ(r.errors.size(), 2);
    // toString() prefixes the message with "line N: ".
    EXPECT_EQ(r.errors.at(0).toString(), QStringLiteral("line 5: unknown command 'wiat'"));
    EXPECT_EQ(r.errors.at(1).line, 7);
}
