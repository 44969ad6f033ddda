#include "shared/modem/DialString.h"
#include "shared/modem/VoiceCodec.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

TEST(DialString, KeepsWhatAModemDialsAndRefusesTheRest)
{
    struct Case {
        QString typed;
        std::optional<QByteArray> dialled;
    };
    const QString forty(kMaxDialStringLength, QChar('5'));
    const Case cases[] = {
        { "5551234", "5551234" },
        { "(555) 123-4567", "5551234567" },
        { "555.123/4567", "5551234567" },
        { "+44 20 7946 0958", "+442079460958" },
        { "9W5551234", "9W5551234" }, // outside line, then wait for the dial tone
        { "9w,,5551234", "9w,,5551234" },
        { "P5551234", "P5551234" },
        { "T*67#5551234", "T*67#5551234" },
        { "*67 555 1234", "*675551234" },
        { forty, forty.toLatin1() },
        { forty + "5", std::nullopt }, // one over the cap
        { forty + " - ", forty.toLatin1() }, // separators do not count
        { "", std::nullopt },
        { " - ", std::nullopt },
        { "*#", std::nullopt }, // no digit
        { "5551234;", std::nullopt }, // would end the dial command and go back to commands
        { "555;ATZ", std::nullopt },
        { "5551234\r", std::nullopt },
        { "555\nATH", std::nullopt },
        { "555 X 1234", std::nullopt },
        { "555!1234", std::nullopt }, // hook flash: not for a screener's dialer
        { "5551234@", std::nullopt },
        { QString::fromUtf8("\xD9\xA5\xD9\xA5\xD9\xA5"), std::nullopt }, // Arabic-Indic digits
        { QString::fromUtf8("\xEF\xBC\x95\xEF\xBC\x95"), std::nullopt }, // full-width digits
        { QString::fromUtf8("555\xC2\xA0"
                            "1234"),
          std::nullopt }, // no-break space
    };
    for (const Case &c : cases)
        EXPECT_EQ(dialString(c.typed), c.dialled) << c.typed.toStdString();
}

// Known answers of G.711 for 16-bit input (the two low bits of mu-law and the three of A-law
// below the 14- and 13-bit codes ignored, negative values by their one's complement): zero, the
// full-scale ends and both sides of every segment edge. A codec tested only against itself would
// pass with a wrong table and play noise into the line.
TEST(VoiceCodec, MuLawKnownAnswers)
{
    struct Case {
        int16_t linear;
        uint8_t code;
    };
    const Case encode[] = {
        { 0, 0xFF },     { -1, 0x7F },    { 1, 0xFF },    { 32767, 0x80 }, { -32768, 0x00 },
        { 1000, 0xCE },  { -1000, 0x4E }, { 123, 0xF0 },  { 124, 0xEF },   { 379, 0xE0 },
        { 380, 0xDF },   { 891, 0xD0 },   { 892, 0xCF },  { 1915, 0xC0 },  { 1916, 0xBF },
        { 3963, 0xB0 },  { 3964, 0xAF },  { 8059, 0xA0 }, { 8060, 0x9F },  { 16251, 0x90 },
        { 16252, 0x8F }, { 32124, 0x80 }, { -124, 0x70 }, { -125, 0x6F },  { -8060, 0x20 },
        { -8061, 0x1F },
    };
    for (const Case &c : encode)
        EXPECT_EQ(VoiceCodec::linearToMuLaw(c.linear), c.code) << c.linear;
    const Case decode[] = {
        { 0, 0xFF },     { 0, 0x7F },     { 32124, 0x80 }, { -32124, 0x00 },
        { 8, 0xFE },     { -8, 0x7E },    { 120, 0xF0 },   { 132, 0xEF },
        { 16764, 0x8F }, { 15996, 0x90 }, { 31100, 0x81 },
    };
    for (const Case &c : decode)
        EXPECT_EQ(VoiceCodec::muLawToLinear(c.code), c.linear) << int(c.code);
}

TEST(VoiceCodec, ALawKnownAnswers)
{
    struct Case {
        int16_t linear;
        uint8_t code;
    };
    const Case encode[] = {
        { 0, 0xD5 },    { -1, 0x55 },    { 1, 0xD5 },     { 32767, 0xAA }, { -32768, 0x2A },
        { 1000, 0xFA }, { -1000, 0x7A }, { 15, 0xD5 },    { 16, 0xD4 },    { 255, 0xDA },
        { 256, 0xC5 },  { 511, 0xCA },   { 512, 0xF5 },   { 1023, 0xFA },  { 1024, 0xE5 },
        { 2047, 0xEA }, { 2048, 0x95 },  { 4095, 0x9A },  { 4096, 0x85 },  { 8191, 0x8A },
        { 8192, 0xB5 }, { 16383, 0xBA }, { 16384, 0xA5 }, { -16, 0x55 },   { -17, 0x54 },
        { -256, 0x5A }, { -257, 0x45 },
    };
    for (const Case &c : encode)
        EXPECT_EQ(VoiceCodec::linearToALaw(c.linear), c.code) << c.linear;
    const Case decode[] = {
        { 8, 0xD5 },   { -8, 0x55 },  { 32256, 0xAA }, { -32256, 0x2A }, { 24, 0xD4 },
        { 248, 0xDA }, { 264, 0xC5 }, { 4224, 0x85 },  { 16896, 0xA5 },  { 4032, 0x9A },
    };
    for (const Case &c : decode)
        EXPECT_EQ(VoiceCodec::aLawToLinear(c.code), c.linear) << int(c.code);
}

// Every code decodes to a level that encodes back to the same code; mu-law's negative zero
// (0x7F) is the one code that comes back as positive zero. Decoded levels rise with the code's
// magnitude, so no two codes of one sign collapse.
TEST(VoiceCodec, EveryCodeRoundTrips)
{
    for (int code = 0; code < 256; ++code) {
        const auto c = static_cast<uint8_t>(code);
        const uint8_t mu = VoiceCodec::linearToMuLaw(VoiceCodec::muLawToLinear(c));
        EXPECT_EQ(mu, code == 0x7F ? 0xFF : code) << "mu-law " << code;
        EXPECT_EQ(VoiceCodec::linearToALaw(VoiceCodec::aLawToLinear(c)), c) << "A-law " << code;
    }
    for (int m = 1; m < 128; ++m) {
        // mu-law: 0xFF - m is the m-th positive step, 0x7F - m the m-th negative one.
        EXPECT_GT(VoiceCodec::muLawToLinear(static_cast<uint8_t>(0xFF - m)),
                  VoiceCodec::muLawToLinear(static_cast<uint8_t>(0xFF - m + 1)));
        EXPECT_EQ(VoiceCodec::muLawToLinear(static_cast<uint8_t>(0x7F - m)),
                  -VoiceCodec::muLawToLinear(static_cast<uint8_t>(0xFF - m)));
    }
    // The byte streams the driver sends agree with the per-sample functions.
    QByteArray pcm;
    for (const int16_t s : { int16_t(0), int16_t(-32768), int16_t(32767), int16_t(1000) })
        pcm.append(reinterpret_cast<const char *>(&s), 2);
    EXPECT_EQ(VoiceCodec::encode(pcm, VoiceFormat::MuLaw), QByteArray("\xFF\x00\x80\xCE", 4));
    EXPECT_EQ(VoiceCodec::encode(pcm, VoiceFormat::ALaw), QByteArray("\xD5\x2A\xAA\xFA", 4));
}

} // namespace
