// Appends calls "Caller <first>".."Caller <first+count-1>" to a record file, one append per
// call as the line service does, printing "ready" first and "done" at the end.
#include "shared/records/CallRecordFile.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: journal_append_helper FILE FIRST COUNT\n");
        return 2;
    }
    quorvel::CallRecordFile file(QString::fromLocal8Bit(argv[1]));
    const int first = std::atoi(argv[2]);
    const int count = std::atoi(argv[3]);
    std::printf("ready\n");
    std::fflush(stdout);
    for (int id = first; id < first + count; ++id) {
        quorvel::CallRecord r;
        r.setCallerName(QStringLiteral("Caller %1").arg(id));
        r.setCallerNumber(QString::number(id));
        r.setDate(QStringLiteral("1/5/2026"));
        r.setTime(QStringLiteral("10:00:00"));
        r.setResult(QStringLiteral("Result %1").arg(id));
        if (file.append(r) == 0) {
            std::fprintf(stderr, "append failed: %s\n", qPrintable(file.errorString()));
            return 1;
        }
    }
    std::printf("done\n");
    return 0;
}
