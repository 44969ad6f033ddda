#include "controls/speech/SpeechMarkup.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace quorvel;

TEST(SpeechMarkup, MarkupIsKeptOrDroppedAndPlainTextEscaped)
{
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        { "Call from John", "Call from John" },
        // The older engines' pause becomes an SSML break.
        { R"(Call from <silence msec="500"/> John)", R"(Call from <break time="500ms"/> John)" },
        { R"(<SILENCE MSEC='1200'/>x)", R"(<break time="1200ms"/>x)" },
        { R"(<silence/>x)", "x" },
        // SSML the synthesizer knows stays as written.
        { R"(<prosody rate="slow">Hi</prosody>)", R"(<prosody rate="slow">Hi</prosody>)" },
        { R"(<break time="1s"/>)", R"(<break time="1s"/>)" },
        { R"(<say-as interpret-as="characters">AB</say-as>)",
          R"(<say-as interpret-as="characters">AB</say-as>)" },
        // A kept tag's own values are escaped too.
        { R"(<prosody rate="Sl &#ow">Hi</prosody>)",
          R"(<prosody rate="Sl &amp;#ow">Hi</prosody>)" },
        // Placeholders the expander left, and other tags, are never words.
        { "Press <PLAY> to listen", "Press  to listen" },
        { "<CALLER_NAME>", "" },
        { R"(<rate speed="5">Fast</rate>)", "Fast" },
        { R"(<audio src="/etc/passwd"/>x)", "x" },
        // Stray characters of a caller's name are spoken as themselves.
        { "Tom & Jerry", "Tom &amp; Jerry" },
        { "Smith <Jr", "Smith &lt;Jr" },
        { "a > b", "a &gt; b" },
        { "<3 Bob", "&lt;3 Bob" },
        { "Call <", "Call &lt;" },
        { R"(<x a="1>)", R"(&lt;x a="1&gt;)" },
        { "&amp; &#65; &#x41; &lt;", "&amp; &#65; &#x41; &lt;" },
        { "&#xZZ; &unknown;", "&amp;#xZZ; &amp;unknown;" },
        // Character references to control characters or beyond Unicode are not passed on.
        { "&#0; &#x110000; &#xD800; &#9;", "&amp;#0; &amp;#x110000; &amp;#xD800; &amp;#9;" },
        { "", "" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(SpeechMarkup::toSsml(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(SpeechMarkup, PiecesCutAtSentencesNeverInsideMarkupAndLoseNothing)
{
    const QString sentence = QStringLiteral("This is a sentence of some length, with a clause. ");
    QString text;
    for (int i = 0; i < 40; ++i)
        text += sentence
            + (i % 3 == 0 ? QStringLiteral("<break time=\"200ms\"/>&amp; ") : QString());
    const QStringList pieces = SpeechMarkup::pieces(text, 200);
    EXPECT_EQ(pieces.join(QString()), text);
    ASSERT_GT(pieces.size(), 5);
    for (const QString &piece : pieces) {
        EXPECT_LE(piece.size(), 260) << piece.toStdString();
        EXPECT_EQ(piece.count('<'), piece.count('>')) << piece.toStdString();
        EXPECT_EQ(piece.count('&'), piece.count(';')) << piece.toStdString();
    }
    // At a clause end where there is one.
    EXPECT_TRUE(pieces.first().endsWith(". ") || pieces.first().endsWith(", "))
        << pieces.first().toStdString();

    // No blank at all: cut anyway, still whole.
    const QString run(1000, 'x');
    const QStringList cut = SpeechMarkup::pieces(run, 300);
    EXPECT_EQ(cut.join(QString()), run);
    EXPECT_EQ(cut.size(), 4);
    EXPECT_TRUE(SpeechMarkup::pieces(QString()).isEmpty());
}
