/*
 * Turns one channel message into a LineCommand so that nothing acts on raw text. parse splits the
 * text into fields with ChannelMessage::split and compares field 0 exactly, case included, against
 * the known command names. It then checks and copies the arguments that command needs. A known
 * command with missing or unusable arguments comes back as Malformed, with the reason in problem;
 * an unmatched name stays Unknown. isDialable is the check every CallOut or CallOutRec number must
 * pass.
 */
#include "service/line/LineCommand.h"

#include "shared/channel/ChannelMessage.h"

namespace quorvel {

bool LineCommand::isDialable(const QString &number)
{
    // Length is checked before any character, so a 41-character string fails here even if every
    // character is allowed.
    if (number.isEmpty() || number.size() > kMaxDialLength)
        return false;
    // The allowed separators and modifiers alone do not make a number: "(-)" passes every
    // character test but returns false at the end, since no digit set this flag.
    bool anyDigit = false;
    for (const QChar c : number) {
        // Any non-ASCII code unit matches neither the digit range nor a case label, so it falls to
        // default and refuses the whole number.
        const char16_t u = c.unicode();
        if (u >= '0' && u <= '9') {
            anyDigit = true;
            continue;
        }
        switch (u) {
        case '*':
        case '#':
        case '+':
        case ',':
        case 'W':
        case 'w':
        case 'P':
        case 'p':
        case 'T':
        case 't':
        case ' ':
        case '-':
        case '.':
        case '(':
        case ')':
            continue;
        default:
            return false;
        }
    }
    return anyDigit;
}

LineCommand LineCommand::parse(const QString &text)
{
    // fields.value(0) gives an empty name when there are no fields; an empty name matches no
    // branch and stays Unknown.
    const QStringList fields = ChannelMessage::split(text);
    LineCommand cmd;
    cmd.name = fields.value(0);
    const QString &n = cmd.name;

    // Returns a copy of cmd at that moment; name is already set, so a refused command still says
    // which command it was.
    auto malformed = [&cmd](const QString &why) {
        cmd.kind = Kind::Malformed;
        cmd.problem = why;
        return cmd;
    };

    if (n == QLatin1String("ON")) {
        cmd.kind = Kind::On;
    } else if (n == QLatin1String("OFF")) {
        cmd.kind = Kind::Off;
    } else if (n == QLatin1String("AUTO")) {
        // The two times are copied as they stand, without a format check, and any fields after
        // them are ignored.
        if (fields.size() < 3)
            return malformed(QStringLiteral("AUTO needs a time on and a time off"));
        cmd.kind = Kind::Auto;
        cmd.timeOn = fields[1];
        cmd.timeOff = fields[2];
    } else if (n == QLatin1String("AnswerMachine")) {
        cmd.kind = Kind::AnswerMachine;
    } else if (n == QLatin1String("DropTheCall")) {
        cmd.kind = Kind::DropTheCall;
    } else if (n == QLatin1String("DoNothing")) {
        cmd.kind = Kind::DoNothing;
    } else if (n == QLatin1String("CallOut") || n == QLatin1String("CallOutRec")) {
        if (fields.size() < 2)
            return malformed(n + QStringLiteral(" needs a number"));
        // Trimmed before the check, so " 5551234 " is checked and stored as "5551234"; blanks
        // inside the number stay.
        const QString number = fields[1].trimmed();
        if (!isDialable(number))
            return malformed(n + QStringLiteral(": not a number to dial"));
        cmd.kind = n == QLatin1String("CallOut") ? Kind::CallOut : Kind::CallOutRec;
        cmd.number = number;
    } else if (n == QLatin1String("RecCall")) {
        // A missing field 1 gives an empty flag, which is neither True nor False and so makes the
        // command Malformed; "TRUE" sets on, while "false" leaves on at its default false.
        const QString flag = fields.value(1).trimmed();
        if (flag.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            cmd.on = true;
        else if (flag.compare(QLatin1String("False"), Qt::CaseInsensitive) != 0)
            return malformed(QStringLiteral("RecCall needs True or False"));
        cmd.kind = Kind::RecCall;
    } else if (n == QLatin1String("StopProc")) {
        cmd.kind = Kind::StopProc;
    } else if (n == QLatin1String("DropCall")) {
        cmd.kind = Kind::DropCall;
    } else if (n == QLatin1String("HELLO")) {
        cmd.kind = Kind::Hello;
    } else if (n == QLatin1String("GetTTSProp")) {
        cmd.kind = Kind::GetTTSProp;
    } else if (n == QLatin1String("GetOptions")) {
        cmd.kind = Kind::GetOptions;
    }
    // A name no branch matched returns with the default kind, Unknown.
    return cmd;
}

} // namespace quorvel
