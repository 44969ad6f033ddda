/*
 * Walks the text one character at a time by Unicode category and refuses it at the first control
 * character or line or paragraph separator.
 */
#include "shared/common/TypedText.h"

namespace quorvel::TypedText {

bool isOneLine(const QString &text)
{
    for (const QChar c : text) {
        switch (c.category()) {
        case QChar::Other_Control:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return false;
        default:
            break;
        }
    }
    // An empty text has nothing to refuse and passes.
    return true;
}

} // namespace quorvel::TypedText
