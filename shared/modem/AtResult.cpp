/*
 * Sorts one line from the modem into an AtResult and answers questions about it: whether it ends a
 * command, whether it reports failure, and the spelling to print. classify() trims the line and
 * compares most result codes in upper case; isFinal() and isFailure() only read the value it
 * returns.
 */
#include "shared/modem/AtResult.h"

#include <QByteArray>

namespace quorvel::AtResults {

namespace {
bool startsWithWord(const QByteArray &line, const char *word)
{
    const QByteArray w(word);
    // The word must be the whole line or be followed by a blank: "CONNECT 9600" matches CONNECT,
    // "CONNECTED" does not.
    return line.startsWith(w) && (line.size() == w.size() || line.at(w.size()) == ' ');
}
} // namespace

AtResult classify(QByteArrayView view)
{
    const QByteArray spelled = view.toByteArray().trimmed();
    const QByteArray line = spelled.toUpper();
    if (line == "OK")
        return AtResult::Ok;
    // Extended errors carry a code after the prefix, so only the start is compared.
    if (line == "ERROR" || line.startsWith("+CME ERROR") || line.startsWith("+CMS ERROR"))
        return AtResult::Error;
    if (line == "RINGING")
        return AtResult::Ringing;
    // A ring starts a call, so only the modem's own spelling counts: "ring" is caller-ID text,
    // an echo or line noise, never the modem's result code.
    if (startsWithWord(spelled, "RING"))
        return AtResult::Ring;
    // A ring with a one-character tag such as "RING1" or "RINGB" counts too; "RINGX" falls through
    // to the other checks.
    if (spelled.size() == 5 && spelled.startsWith("RING")) {
        const char c = spelled.at(4);
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'D'))
            return AtResult::Ring;
    }
    if (startsWithWord(line, "VCON"))
        return AtResult::Vcon;
    if (startsWithWord(line, "CONNECT"))
        return AtResult::Connect;
    if (line == "NO CARRIER")
        return AtResult::NoCarrier;
    if (line == "BUSY")
        return AtResult::Busy;
    if (line == "NO DIALTONE" || line == "NO DIAL TONE")
        return AtResult::NoDialtone;
    if (line == "NO ANSWER")
        return AtResult::NoAnswer;
    return AtResult::Text;
}

bool isFinal(AtResult result)
{
    switch (result) {
    case AtResult::Text:
    case AtResult::Ring:
    case AtResult::Ringing:
        // Only these three leave a command unanswered; every other value, OK and failures alike,
        // ends it.
        return false;
    default:
        return true;
    }
}

bool isFailure(AtResult result)
{
    switch (result) {
    case AtResult::Error:
    case AtResult::NoCarrier:
    case AtResult::Busy:
    case AtResult::NoDialtone:
    case AtResult::NoAnswer:
        return true;
    default:
        return false;
    }
}

const char *name(AtResult result)
{
    switch (result) {
    case AtResult::Text:
        return "text";
    case AtResult::Ok:
        return "OK";
    case AtResult::Error:
        return "ERROR";
    case AtResult::Ring:
        return "RING";
    case AtResult::Ringing:
        return "RINGING";
    case AtResult::Vcon:
        return "VCON";
    case AtResult::Connect:
        return "CONNECT";
    case AtResult::NoCarrier:
        return "NO CARRIER";
    case AtResult::Busy:
        return "BUSY";
    case AtResult::NoDialtone:
        return "NO DIALTONE";
    case AtResult::NoAnswer:
        return "NO ANSWER";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

} // namespace quorvel::AtResults
