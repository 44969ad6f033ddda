// What a "Say" request's text becomes before the synthesizer reads it with its markup parser:
// the result must be well-formed enough that no tag it does not know survives, and cutting it
// into pieces must lose nothing and never cut inside a tag or an entity.

#include "controls/speech/SpeechMarkup.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

#include <cstdint>
#include <cstdlib>

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString ssml = SpeechMarkup::toSsml(text);

    // Every '<' opens a tag of the kept set; every '&' an entity.
    static const QRegularExpression tag(
        QStringLiteral("^</?(speak|voice|prosody|say-as|mark|s|p|break|emphasis|sub)[\\s/>]"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression entity(
        QStringLiteral("^&(?:amp|lt|gt|quot|apos|#[0-9]{1,7}|#x[0-9A-Fa-f]{1,6});"));
    for (qsizetype i = 0; i < ssml.size(); ++i) {
        if (ssml.at(i) == u'<' && !tag.match(QStringView(ssml).mid(i)).hasMatch())
            std::abort();
        if (ssml.at(i) == u'&' && !entity.match(QStringView(ssml).mid(i)).hasMatch())
            std::abort();
    }
    // Already converted text stays as it is.
    if (SpeechMarkup::toSsml(ssml) != ssml)
        std::abort();

    const int target = 1 + int(size % 97);
    const QStringList pieces = SpeechMarkup::pieces(ssml, target);
    if (pieces.join(QString()) != ssml)
        std::abort();
    for (const QString &piece : pieces) {
        if (piece.isEmpty() || piece.count(u'<') != piece.count(u'>'))
            std::abort();
    }
    return 0;
}
