/*
 * Tests the modem text parsers against captured modem output. The line splitter cuts raw serial
 * bytes into trimmed lines. The driver's order is then followed: those lines go to the caller-ID
 * line parser, and its results go to the caller-ID record; the AT result classifier is checked on
 * single lines. The DLE decoder and escaper are tested separately, on voice data where events and
 * bytes share one stream and may be split across reads. Further tests cover choosing a voice
 * format from a modem's format listing, fax class lists, building a modem's display name, and that
 * both caller-ID paths clean a number alike.
 */
#include "shared/modem/AtResult.h"
#include "shared/modem/CallerIdLine.h"
#include "shared/modem/CallerIdRecord.h"
#include "shared/modem/CallerNumber.h"
#include "shared/modem/CommCidReader.h"
#include "shared/modem/DleDecoder.h"
#include "shared/modem/FaxClassList.h"
#include "shared/modem/ModemIdentification.h"
#include "shared/modem/ModemLineSplitter.h"
#include "shared/modem/VoiceFormatList.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// Feeds the bytes to one new splitter and joins the lines each feed returns. A chunk of zero or
// less means one feed; otherwise the bytes go in slices of chunk bytes. A trailing line with no
// end is never returned, so "OK\r\nRIN" with chunk 1 takes seven feeds and gives {"OK"}.
QList<QByteArray> splitAll(const QByteArray &bytes, int chunk = 0)
{
    // A local splitter per call, so no partial line from an earlier input can join this one.
    ModemLineSplitter splitter;
    QList<QByteArray> lines;
    if (chunk <= 0)
        return splitter.feed(bytes);
    // mid clips the last slice, so 7 bytes in chunks of 2 feed slices at 0, 2, 4 and 6, the last
    // one byte long.
    for (int i = 0; i < bytes.size(); i += chunk)
        lines += splitter.feed(bytes.mid(i, chunk));
    return lines;
}

// Runs captured modem output through splitter, caller-ID parser and record, as the driver does.
CallerIdRecord recordOf(const QByteArray &output)
{
    // Lines that CallerIdLine::parse refuses, such as RING, OK or noise, are skipped, so only
    // tagged lines reach apply.
    CallerIdRecord record;
    for (const QByteArray &line : splitAll(output))
        if (const auto cid = CallerIdLine::parse(line))
            record.apply(*cid);
    return record;
}

} // namespace

// Blank lines between CR LF pairs give nothing, and CR, LF or CR LF each end a line. Each case
// also runs byte by byte, so a CR LF pair or a noisy line split across reads must give the same
// lines as one read.
TEST(ModemLineSplitter, CutsCapturedOutputIntoLines)
{
    struct Case {
        const char *what;
        QByteArray bytes;
        QList<QByteArray> lines;
    };
    // NUL, XON and XOFF are removed from inside a line. Other control bytes and DEL make the whole
    // line skipped. Bytes above 0x7F are kept, so names in Latin-1 and in UTF-8 both get through
    // for the caller-ID record to decode.
    const Case cases[] = {
        { "verbose results with CR LF before and after",
          "\r\nOK\r\n\r\nRING\r\n",
          { "OK", "RING" } },
        { "CR only", "AT\rOK\r", { "AT", "OK" } },
        { "LF only", "RING\nRING\n", { "RING", "RING" } },
        { "padding blanks and tabs trimmed", "  NMBR = 5551234 \t\r\n", { "NMBR = 5551234" } },
        { "NUL and XON/XOFF around a reset dropped", QByteArray("\0O\x11K\x13\r\n", 7), { "OK" } },
        { "line with control noise skipped whole", "\r\nRI\x01\x02NG\r\nRING\r\n", { "RING" } },
        { "DEL counts as noise", "O\x7fK\r\nOK\r\n", { "OK" } },
        { "Latin-1 and UTF-8 bytes kept",
          "NAME = JOS\xC9\r\nNAME = JOS\xC3\x89\r\n",
          { "NAME = JOS\xC9", "NAME = JOS\xC3\x89" } },
        { "unfinished line waits", "OK\r\nRIN", { "OK" } },
    };
    // The same expected list serves both feed styles; a difference means the splitter keeps state
    // wrongly between reads.
    for (const Case &c : cases) {
        EXPECT_EQ(splitAll(c.bytes), c.lines) << c.what;
        // The same bytes arriving one at a time give the same lines.
        EXPECT_EQ(splitAll(c.bytes, 1), c.lines) << c.what << " (byte by byte)";
    }
}

TEST(ModemLineSplitter, BoundsLineLengthAndCountsSkippedLines)
{
    // The constructor argument caps a line's length; 16 is far below the 5000 bytes fed next.
    ModemLineSplitter splitter(16);
    // The long line is dropped whole, not cut or split into pieces, and the OK after it still
    // arrives; the drop counts as one skipped line.
    auto lines = splitter.feed(QByteArray(5000, 'x') + "\r\nOK\r\n");
    EXPECT_EQ(lines, QList<QByteArray> { "OK" });
    EXPECT_EQ(splitter.skippedLines(), 1);
    // A line with a control byte adds to the same skipped count as an overlong one.
    lines = splitter.feed("\x05garbage\r\n");
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_EQ(splitter.skippedLines(), 2);
    // No line end, so "partial" stays held and the feed returns nothing.
    splitter.feed("partial");
    EXPECT_TRUE(splitter.hasPartialLine());
    // reset discards the held bytes; without it the next CR LF would first return "partial" as a
    // line before RING.
    splitter.reset();
    EXPECT_EQ(splitter.feed("\r\nRING\r\n"), QList<QByteArray> { "RING" });
}

// Lower-case "ok" still counts as Ok, but a ring is taken only upper case: alone, with a suffix
// like " 1", or with one letter as in RINGA. RINGER and RINGRING stay Text, and RINGING has its
// own result. Whole-word matching keeps OKAY and CONNECTED as Text. "+CME ERROR: 3" counts as
// Error, and both NO DIALTONE spellings map to one result.
TEST(ModemAtResults, ClassifiesResultCodes)
{
    struct Case {
        const char *line;
        AtResult result;
    };
    const Case cases[] = {
        { "OK", AtResult::Ok },
        { "ok", AtResult::Ok },
        { "ERROR", AtResult::Error },
        { "+CME ERROR: 3", AtResult::Error },
        { "RING", AtResult::Ring },
        { "RING 1", AtResult::Ring },
        { "RINGA", AtResult::Ring },
        { "RINGING", AtResult::Ringing },
        { "VCON", AtResult::Vcon },
        { "CONNECT", AtResult::Connect },
        { "CONNECT 33600/ARQ", AtResult::Connect },
        { "NO CARRIER", AtResult::NoCarrier },
        { "BUSY", AtResult::Busy },
        { "NO DIALTONE", AtResult::NoDialtone },
        { "NO DIAL TONE", AtResult::NoDialtone },
        { "NO ANSWER", AtResult::NoAnswer },
        { "NMBR = 5551234", AtResult::Text },
        { "U.S. Robotics 56K FAX USB V1.2.23", AtResult::Text },
        { "OKAY", AtResult::Text },
        { "RINGER", AtResult::Text },
        { "0", AtResult::Text },
        { "CONNECTED", AtResult::Text },
        // A ring only as the modem spells it: anything else would make a phantom call.
        { "ring", AtResult::Text },
        { "Ring", AtResult::Text },
        { "ring 1", AtResult::Text },
        { "RINGRING", AtResult::Text },
    };
    for (const Case &c : cases)
        EXPECT_EQ(AtResults::classify(c.line), c.result) << c.line;
    // isFinal tells lines that end a command's response from ones that may come between: Ring and
    // Text do not, Vcon does. isFailure is a separate test: NoCarrier fails, Connect does not.
    EXPECT_FALSE(AtResults::isFinal(AtResult::Ring));
    EXPECT_FALSE(AtResults::isFinal(AtResult::Text));
    EXPECT_TRUE(AtResults::isFinal(AtResult::Vcon));
    EXPECT_TRUE(AtResults::isFailure(AtResult::NoCarrier));
    EXPECT_FALSE(AtResults::isFailure(AtResult::Connect));
}

// Tags match in any case and take '=', ':' or a lone blank as the separator. Blanks around the
// value are trimmed, and the value may be empty. Only the first separator splits, so "NAME = A=B"
// keeps "A=B".
TEST(ModemCallerIdLine, ParsesEveryTagInEverySpelling)
{
    using Tag = CallerIdLine::Tag;
    struct Case {
        const char *line;
        Tag tag;
        QByteArray value;
    };
    const Case cases[] = {
        { "NMBR = 5551234", Tag::Number, "5551234" }, // USR 5637
        { "NMBR=5551234", Tag::Number, "5551234" }, // Conexant CX93001
        { "NMBR= 5551234", Tag::Number, "5551234" }, // Agere
        { "NMBR: 5551234", Tag::Number, "5551234" },
        { "NMBR =   5551234   ", Tag::Number, "5551234" },
        { "DDN_NMBR= 18005551234", Tag::DdnNumber, "18005551234" },
        { "DDN_NMBR = 4165551234", Tag::DdnNumber, "4165551234" },
        { "NAME = JOHN SMITH", Tag::Name, "JOHN SMITH" },
        { "NAME=JOHN SMITH", Tag::Name, "JOHN SMITH" },
        { "DATE = 1211", Tag::Date, "1211" },
        { "DATE=1211", Tag::Date, "1211" },
        { "TIME = 0930", Tag::Time, "0930" },
        { "TIME=09301", Tag::Time, "09301" },
        { "MESG = 080150", Tag::Message, "080150" },
        { "NMBR = ", Tag::Number, "" },
        { "NAME JOHN SMITH", Tag::Name, "JOHN SMITH" }, // blank alone as the separator
        { "NAME:JOHN", Tag::Name, "JOHN" },
        { "NAME = A=B", Tag::Name, "A=B" },
        { "nmbr = 5551234", Tag::Number, "5551234" },
    };
    // ASSERT ends the test at the first refused line, since parsed-> below would read an empty
    // optional.
    for (const Case &c : cases) {
        const auto parsed = CallerIdLine::parse(c.line);
        ASSERT_TRUE(parsed.has_value()) << c.line;
        EXPECT_EQ(parsed->tag, c.tag) << c.line;
        EXPECT_EQ(parsed->value, c.value) << c.line;
    }
    // The tag must be a whole known word at the line start, followed by a separator. NMBRX,
    // NUMBER, ANAME, bare NMBR and NAMEJOHN are therefore all refused.
    for (const char *notCid : { "RING", "OK", "NMBR", "NMBRX = 1", "NAMEJOHN", "NUMBER = 5551234",
                                "CONNECT", "ANAME = X" })
        EXPECT_FALSE(CallerIdLine::parse(notCid).has_value()) << notCid;
}

// RING and blank lines around a block do no harm, since recordOf runs the full chain. A P or O
// number is reported through the name as PRIVATE or OUT OF AREA, with the number UNKNOWN. NMBR
// wins over DDN_NMBR, and DDN_NMBR is used when alone. A parameter-block MESG can explain a
// missing name or number; other MESG text is ignored. Only with a name and a number each given or
// explained is the record complete; a number alone never is.
TEST(ModemCallerIdRecord, GathersCapturedCallerIdBlocks)
{
    struct Case {
        const char *what;
        QByteArray output;
        QString name;
        QString number;
        bool complete;
    };
    // Latin-1 and UTF-8 spellings of the same name are expected to give one identical QString.
    const Case cases[] = {
        { "USR 5637",
          "\r\nRING\r\n\r\nDATE = 1211\r\nTIME = 0930\r\nNMBR = 5551234\r\n"
          "NAME = JOHN SMITH\r\n\r\nRING\r\n",
          "JOHN SMITH", "5551234", true },
        { "Conexant",
          "\r\nRING\r\n\r\nDATE=1211\r\nTIME=0930\r\nNMBR=5551234\r\nNAME=JOHN SMITH\r\n",
          "JOHN SMITH", "5551234", true },
        { "Agere with DDN_NMBR",
          "RING\r\n\r\nDATE= 0321\r\nTIME= 1405\r\nDDN_NMBR= 18005551234\r\n"
          "NAME= ACME CORP\r\n",
          "ACME CORP", "18005551234", true },
        { "withheld number, no name", "NMBR = P\r\n", "PRIVATE", "UNKNOWN", false },
        { "out of area number and name", "NMBR = O\r\nNAME = O\r\n", "OUT OF AREA", "UNKNOWN",
          true },
        { "number but name withheld", "NMBR=5551234\r\nNAME=P\r\n", "PRIVATE", "5551234", true },
        { "name absent reason in MESG", "NMBR = 5551234\r\nMESG = 080150\r\n", "PRIVATE", "5551234",
          true },
        { "number absent reason in MESG", "MESG = 04014F\r\nNAME = JOHN SMITH\r\n", "JOHN SMITH",
          "UNKNOWN", true },
        { "MESG that is not a parameter block", "NMBR = 5551234\r\nMESG = HELLO\r\n", "UNKNOWN",
          "5551234", false },
        { "four digits", "NMBR = 1234\r\n", "UNKNOWN", "1234", false },
        { "eleven digits", "NMBR = 14165551234\r\n", "UNKNOWN", "14165551234", false },
        { "separators dropped", "NMBR = (416) 555-1234\r\n", "UNKNOWN", "4165551234", false },
        { "NMBR preferred to DDN_NMBR", "DDN_NMBR = 14165551234\r\nNMBR = 5551234\r\n", "UNKNOWN",
          "5551234", false },
        { "UTF-8 accented name", "NMBR=5551234\r\nNAME=JOS\xC3\x89 M\xC3\x9CLLER\r\n",
          QString::fromUtf8("JOS\xC3\x89 M\xC3\x9CLLER"), "5551234", true },
        { "Latin-1 accented name", "NMBR=5551234\r\nNAME=JOS\xC9 M\xDCLLER\r\n",
          QString::fromUtf8("JOS\xC3\x89 M\xC3\x9CLLER"), "5551234", true },
        { "garbage around the block",
          "\x8f\xfe\x01\x02\r\nNMBR = 5551234\r\n\x03\x04junk\r\n"
          "NAME = JOHN SMITH\r\n",
          "JOHN SMITH", "5551234", true },
        { "empty values mean nothing", "NMBR = \r\nNAME = \r\n", "UNKNOWN", "UNKNOWN", false },
    };
    // Each case checks name, number and completeness together, because one field's absence mark
    // changes what another reports.
    for (const Case &c : cases) {
        const CallerIdRecord r = recordOf(c.output);
        EXPECT_EQ(r.callerName(), c.name) << c.what;
        EXPECT_EQ(r.callerNumber(), c.number) << c.what;
        EXPECT_EQ(r.isComplete(), c.complete) << c.what;
    }
}

// The driver's caller ID and the serial reader must hand the line form the same number for the
// same modem output, or a caller matches a contact in one caller-ID mode and not in the other.
TEST(CallerNumber, BothCallerIdPathsCleanAlike)
{
    struct Case {
        const char *spelled;
        const char *cleaned;
    };
    // Blanks, dashes, dots, slashes and parentheses are dropped from a number, and a leading '+'
    // stays. A '+' elsewhere, or letters, leave the text as it came, only trimmed: "5+55" and
    // "CITY OF X" pass through.
    const Case cases[] = {
        { "5551234", "5551234" },
        { "555-1234", "5551234" },
        { "(555) 123-4567", "5551234567" },
        { "555.123.4567", "5551234567" },
        { "555/1234", "5551234" },
        { "+44 20 7946 0958", "+442079460958" },
        { "*67#", "*67#" },
        { "5+55", "5+55" }, // a "+" inside is no number: kept as it came
        { "P", "P" },
        { "O", "O" },
        { "CITY OF X", "CITY OF X" },
        { "  5551234  ", "5551234" },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CallerNumber::clean(QString::fromLatin1(c.spelled)), c.cleaned) << c.spelled;
        if (QByteArray(c.spelled).trimmed().size() == 1)
            continue; // "P" and "O" are absence marks the driver reports by name
        const QByteArray nmbr = QByteArray("NMBR = ") + c.spelled + "\r\n";
        EXPECT_EQ(recordOf("RING\r\n" + nmbr).callerNumber(), c.cleaned) << c.spelled;
        // A new reader per case gets the same NMBR line after a CR LF framed RING, in one feed.
        CommCidReader reader;
        reader.feed("\r\nRING\r\n\r\n" + nmbr);
        EXPECT_EQ(reader.number(), c.cleaned) << c.spelled;
    }
}

// Validity is reported apart from the stored text. A date or time that fails its check keeps its
// value as sent and does not drop the caller number. A record holding only a TIME line already
// counts as non-empty, while a default one is empty.
TEST(ModemCallerIdRecord, ChecksDateAndTimeWithoutLosingTheCaller)
{
    CallerIdRecord r = recordOf("DATE = 1211\r\nTIME = 0930\r\nNMBR = 5551234\r\n");
    EXPECT_TRUE(r.dateValid());
    EXPECT_TRUE(r.timeValid());
    // A five-digit time (a line hit) is kept as sent and flagged; the number still counts.
    r = recordOf("DATE = 1341\r\nTIME = 09301\r\nNMBR = 5551234\r\n");
    EXPECT_EQ(r.time(), "09301");
    EXPECT_FALSE(r.timeValid());
    EXPECT_FALSE(r.dateValid());
    EXPECT_EQ(r.callerNumber(), "5551234");
    r = recordOf("TIME = 2460\r\n");
    EXPECT_FALSE(r.timeValid());
    EXPECT_FALSE(r.isEmpty());
    EXPECT_TRUE(CallerIdRecord().isEmpty());
}

// feed returns items in stream order: each is either a run of plain bytes with event 0 or one
// event character that followed a DLE. A DLE ending a read is held, shown by hasPendingDle, and
// paired with the first byte of the next read. DLE DLE yields one data byte that joins the plain
// bytes around it into one item, as "\x10y" shows.
TEST(ModemDleDecoder, SeparatesEventsFromBytesAcrossReads)
{
    DleDecoder decoder;
    auto items = decoder.feed("OK\r\n\x10"
                              "5\x10#");
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0].event, 0);
    EXPECT_EQ(items[0].data, "OK\r\n");
    EXPECT_EQ(items[1].event, '5');
    EXPECT_EQ(items[2].event, '#');

    // DLE at the end of one read, its character in the next.
    items = decoder.feed("ab\x10");
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].data, "ab");
    EXPECT_TRUE(decoder.hasPendingDle());
    items = decoder.feed("bRING");
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].event, 'b');
    EXPECT_EQ(items[1].data, "RING");

    // DLE DLE is a data byte, also when split; DLE ETX ends data.
    decoder.feed("x\x10");
    items = decoder.feed(QByteArray("\x10y\x10\x03", 4));
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].data, QByteArray("\x10y"));
    EXPECT_EQ(items[1].event, Dle::kEtx);

    // DLE NUL is noise: dropped, never an item that reads as empty plain bytes.
    items = decoder.feed(QByteArray("\x10\0ab\x10", 5));
    items += decoder.feed(QByteArray("\0c", 2));
    QByteArray data;
    for (const DleDecoder::Item &item : items) {
        EXPECT_EQ(item.event, 0);
        EXPECT_FALSE(item.data.isEmpty());
        data += item.data;
    }
    EXPECT_EQ(data, "abc");
    EXPECT_FALSE(decoder.hasPendingDle());

    // b, d, s and q count as hangup events and 5 does not. DTMF digits are 0-9, *, # and A-D, so
    // an event such as b is not a digit.
    EXPECT_TRUE(Dle::isHangupEvent('b'));
    EXPECT_TRUE(Dle::isHangupEvent('d'));
    EXPECT_TRUE(Dle::isHangupEvent('s'));
    EXPECT_TRUE(Dle::isHangupEvent('q'));
    EXPECT_FALSE(Dle::isHangupEvent('5'));
    for (const char d : QByteArray("0123456789*#ABCD"))
        EXPECT_TRUE(Dle::isDtmfDigit(d)) << d;
    EXPECT_FALSE(Dle::isDtmfDigit('b'));
}

// escape doubles each DLE byte and changes nothing else, and endOfData is DLE ETX. The random
// buffer uses a fixed seed, so every run checks the same bytes.
TEST(ModemDleEncoder, DoublesDleAndSurvivesTheDecoder)
{
    EXPECT_EQ(Dle::escape(QByteArray("\x01\x10\x02", 3)), QByteArray("\x01\x10\x10\x02", 4));
    EXPECT_EQ(Dle::escape(QByteArray("\x10\x10", 2)), QByteArray("\x10\x10\x10\x10", 4));
    EXPECT_EQ(Dle::endOfData(), QByteArray("\x10\x03", 2));

    // Any audio, escaped and ended, decodes to the same audio in any read sizes.
    QByteArray audio(20000, '\0');
    QRandomGenerator rng(42);
    for (char &c : audio)
        c = static_cast<char>(rng.bounded(256));
    // A DLE ETX pair planted inside the audio escapes to DLE DLE ETX, which must decode as a data
    // DLE followed by a plain byte, not as an end.
    audio[100] = Dle::kDle;
    audio[101] = Dle::kEtx;
    const QByteArray wire = Dle::escape(audio) + Dle::endOfData();
    // Chunk 1 splits every escaped pair across reads. 7 splits them at shifting offsets, and 4096
    // keeps most pairs whole.
    for (const int chunk : { 1, 2, 7, 4096 }) {
        DleDecoder decoder;
        QByteArray decoded;
        int etx = 0;
        for (int i = 0; i < wire.size(); i += chunk)
            for (const auto &item : decoder.feed(wire.mid(i, chunk))) {
                if (item.event == Dle::kEtx)
                    ++etx;
                else
                    decoded += item.data;
                // Random audio must never yield a DTMF or hangup event; only the final ETX is
                // allowed.
                EXPECT_TRUE(item.event == 0 || item.event == Dle::kEtx);
            }
        EXPECT_EQ(decoded, audio) << chunk;
        // Exactly one ETX: the planted one must not count.
        EXPECT_EQ(etx, 1) << chunk;
    }
}

// A format is usable only if it lists 8000 Hz among its rates or inside a range such as
// 7200-11025, and is 16-bit or 8-bit linear, mu-law or A-law. ADPCM and signed 8-bit PCM are not
// chosen. 16-bit linear is picked over the rest, and a G.711 format over unsigned 8-bit PCM. Bits
// come from the bits field, so signed PCM at 16 bits is Linear16, or from the name in the short
// form.
TEST(ModemVoiceFormatList, ChoosesTheBestEightKilohertzFormat)
{
    struct Case {
        const char *what;
        QList<QByteArray> lines;
        int chosenId; // -1: none usable
        std::optional<VoiceFormat> format;
    };
    // Listing lines may carry an echoed command, OK, ERROR or a "+VSM:" prefix. A line whose id is
    // not a number is refused.
    const Case cases[] = {
        { "USR 5637",
          { "128,\"8-BIT LINEAR\",8,0,(8000),(0),(0)", "129,\"16-BIT LINEAR\",16,0,(8000),(0),(0)",
            "130,\"8-BIT ALAW\",8,0,(8000),(0),(0)", "131,\"8-BIT ULAW\",8,0,(8000),(0),(0)",
            "OK" },
          129,
          VoiceFormat::Linear16 },
        { "USR short form",
          { "128,\"8-BIT LINEAR\",(7200,8000,11025)", "129,\"16-BIT LINEAR\",(7200,8000,11025)",
            "132,\"IMA ADPCM\",(7200,8000,11025)" },
          129,
          VoiceFormat::Linear16 },
        { "Conexant",
          { "0,\"SIGNED PCM\",8,0,(7200,8000,11025),(0),(0)",
            "1,\"UNSIGNED PCM\",8,0,(7200,8000,11025),(0),(0)", "4,\"ULAW\",8,0,(8000),(0),(0)",
            "5,\"ALAW\",8,0,(8000),(0),(0)", "129,\"IMA ADPCM\",4,0,(7200,8000,11025),(0),(0)" },
          4,
          VoiceFormat::MuLaw },
        { "G.711 spelling, A-law only",
          { "5,\"G.711A\",8,0,(8000),(0),(0)", "1,\"UNSIGNED PCM\",8,0,(8000),(0),(0)" },
          5,
          VoiceFormat::ALaw },
        { "8-bit linear only",
          { "+VSM: 128,\"8-BIT LINEAR\",8,0,(7200-11025),(0),(0)" },
          128,
          VoiceFormat::Linear8 },
        { "16-bit signed PCM by bits",
          { "0,\"SIGNED PCM\",16,0,(8000),(0),(0)" },
          0,
          VoiceFormat::Linear16 },
        { "only ADPCM", { "132,\"IMA ADPCM\",4,0,(8000),(0),(0)" }, -1, std::nullopt },
        { "no 8 kHz", { "129,\"16-BIT LINEAR\",16,0,(7200,11025),(0),(0)" }, -1, std::nullopt },
        { "signed 8-bit only", { "0,\"SIGNED PCM\",8,0,(8000),(0),(0)" }, -1, std::nullopt },
        { "noise",
          { "AT+VSM=?", "garbage", "ERROR", ",,,", "x,\"16-BIT LINEAR\",(8000)" },
          -1,
          std::nullopt },
    };
    for (const Case &c : cases) {
        const auto chosen = VoiceFormatList::choose(VoiceFormatList::parse(c.lines));
        if (c.chosenId < 0) {
            EXPECT_FALSE(chosen.has_value()) << c.what;
            continue;
        }
        ASSERT_TRUE(chosen.has_value()) << c.what;
        EXPECT_EQ(chosen->id, c.chosenId) << c.what;
        EXPECT_EQ(chosen->format, c.format) << c.what;
    }
    // In the short form the name loses its quotes and the bits come from the name. supportsRate
    // checks listed rates exactly, so 9600 is refused although it lies between 8000 and 11025.
    const auto usr = VoiceFormatList::parseLine("128,\"8-BIT LINEAR\",(7200,8000,11025)");
    ASSERT_TRUE(usr);
    EXPECT_EQ(usr->name, "8-BIT LINEAR");
    EXPECT_EQ(usr->bits, 8);
    EXPECT_TRUE(usr->supportsRate(11025));
    EXPECT_FALSE(usr->supportsRate(9600));
}

// Ranges such as (0-2,8) are expanded, decimal classes like 1.0 stay as text, and an echoed
// command line is skipped. A range as wide as 0-99999 yields no classes at all. hasVoice needs
// class 8 or 8.0, so "+FCLASS: 0,1,2" parses but has no voice.
TEST(ModemFaxClassList, ParsesClassLists)
{
    struct Case {
        QList<QByteArray> lines;
        QStringList classes;
        bool voice;
    };
    const Case cases[] = {
        { { "0,1,8", "OK" }, { "0", "1", "8" }, true },
        { { "0,1,1.0,2,8" }, { "0", "1", "1.0", "2", "8" }, true },
        { { "(0-2,8)" }, { "0", "1", "2", "8" }, true },
        { { "+FCLASS: 0,1,2" }, { "0", "1", "2" }, false },
        { { "0,1,2.0,8.0" }, { "0", "1", "2.0", "8.0" }, true },
        { { "AT+FCLASS=?", "0,1,8" }, { "0", "1", "8" }, true },
        { { "ERROR" }, {}, false },
        { { "0-99999" }, {}, false },
    };
    for (const Case &c : cases) {
        const QStringList classes = FaxClassList::parse(c.lines);
        EXPECT_EQ(classes, c.classes) << c.lines.join('|').constData();
        EXPECT_EQ(FaxClassList::hasVoice(classes), c.voice) << c.lines.join('|').constData();
    }
}

// answerText skips blank and "---" lines, drops a +FMI: prefix with its quotes, and collapses
// blank runs. It returns empty for OK and caps the text at 64 characters.
TEST(ModemIdentification, NamesTheModemWithItsPort)
{
    using namespace ModemIdentification;
    EXPECT_EQ(answerText({ "U.S. Robotics" }), "U.S. Robotics");
    EXPECT_EQ(answerText({ "+FMI: \"CONEXANT\"" }), "CONEXANT");
    EXPECT_EQ(answerText({ "  ", "---", "  CONEXANT   ACF  " }), "CONEXANT ACF");
    EXPECT_EQ(answerText({ "OK" }), "");
    EXPECT_EQ(answerText({ QByteArray(200, 'A') }).size(), 64);

    // deviceName joins the first two answers, but does not repeat the first when the second
    // already begins with it. Without either, it uses the third, then the fourth, and falls back
    // to "Voice modem"; the port path always follows in parentheses.
    const QString path = "/dev/ttyACM0";
    EXPECT_EQ(deviceName("U.S. Robotics", "USR5637", "", "", path),
              "U.S. Robotics USR5637 (/dev/ttyACM0)");
    EXPECT_EQ(deviceName("CONEXANT", "CONEXANT CX93001", "", "", path),
              "CONEXANT CX93001 (/dev/ttyACM0)");
    EXPECT_EQ(deviceName("", "", "CX93001-EIS_V0.2002-V92", "56000", path),
              "CX93001-EIS_V0.2002-V92 (/dev/ttyACM0)");
    EXPECT_EQ(deviceName("", "", "", "5601", path), "5601 (/dev/ttyACM0)");
    EXPECT_EQ(deviceName("", "", "", "", path), "Voice modem (/dev/ttyACM0)");
}
