#pragma once

#include <QString>
#include <QStringList>

namespace quorvel {

// Turns an announcement text into what the synthesizer reads with its markup parser on.
//
// Users write announcement templates with the markup of the older desktop speech engines
// (<silence msec="500"/>) or with SSML tags; a caller's name may hold a bare '<' or '&', and a
// template placeholder the expander did not know ("<PLAY>") may be left in the text. None of
// these may be read out as words, and none may break the markup around it:
//   - SSML tags the synthesizer knows are kept as written;
//   - <silence msec="N"/> becomes <break time="Nms"/>;
//   - any other well-formed tag is dropped (it is markup, never speech);
//   - every other '<', '>' and '&' is escaped, so it is spoken as the plain character.
// Pure: text in, text out.
class SpeechMarkup {
public:
    static QString toSsml(const QString &text);

    // Cuts a converted text into pieces of about `targetChars` characters for synthesis one at
    // a time: after a sentence or clause end where possible, else at a blank, never inside a
    // tag or an entity. Joined, the pieces give the text back.
    static QStringList pieces(const QString &ssml, int targetChars = 400);
};

} // namespace quorvel
