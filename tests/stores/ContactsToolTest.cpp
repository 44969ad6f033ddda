/*
 * Runs the quorvel-contacts program as a child process and checks both what it prints and the
 * Contactes.txt file it leaves behind, read back through ContactsFile. TempHome sets the data home
 * in the environment, which the child inherits, so each test sees only its own contacts file. The
 * tool helper starts the binary, waits for it and collects its exit code, stdout and stderr. The
 * tests cover add, list, match and delete; refusing bad input with exit 2 and no write; and a CSV
 * import and export round trip.
 */
#include "shared/contacts/ContactRecord.h"
#include "shared/contacts/ContactsFile.h"
#include "tests/support/TempHome.h"

#include <QProcess>
#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// exitCode stays -1 when the program crashed or did not finish within 30 s. On a timeout, out and
// err also stay empty.
struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
};

ToolRun tool(const QStringList &args)
{
    QProcess p;
    p.start(binPath("quorvel-contacts"), args);
    ToolRun r;
    if (!p.waitForFinished(30000))
        return r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

using F = ContactRecord::Field;

} // namespace

TEST(ContactsTool, AddListMatchDeleteOnTheRealFile)
{
    TempHome home;
    // Records are numbered from 1 in the order they are added, and add prints the new record's
    // number.
    EXPECT_EQ(tool({ "add", "--name", "Area", "--number", "800", "--rule", "hangup" }).out, "1\n");
    EXPECT_EQ(tool({ "add", "--name", "Mum", "--number", "8001234", "--rule", "answer",
                     "--greeting", "hello", "--rings", "2", "--beep" })
                  .out,
              "2\n");
    // A repeated number is only a warning. The exit code is 0, stderr names the earlier record,
    // and the record is still added, which is why the count below is 3.
    const ToolRun dup = tool({ "add", "--name", "Again", "--number", "800" });
    EXPECT_EQ(dup.exitCode, 0);
    EXPECT_TRUE(dup.err.contains("record 1 already has the number 800")) << dup.err.toStdString();

    // What the service will read.
    ContactsFile file(home.path("Contactes.txt"));
    ASSERT_EQ(file.count(), 3);
    const ContactRecord mum = *file.read(2);
    EXPECT_EQ(mum.name(), "Mum");
    // Pins the stored forms. The answer rule is kept as answerMode "4" with PickUp "1", --beep
    // becomes BeepFlag "1", and the hangup rule on record 1 is kept as "2".
    EXPECT_EQ(mum.answerMode(), "4");
    EXPECT_EQ(mum.field(F::PickUp), "1");
    EXPECT_EQ(mum.greeting(), "hello");
    EXPECT_EQ(mum.field(F::Rings), "2");
    EXPECT_EQ(mum.field(F::BeepFlag), "1");
    EXPECT_EQ(mum.eventsMode(), "1");
    EXPECT_EQ(file.read(1)->answerMode(), "2");

    // Columns are tab-separated: record number, name, number, rule. A contact added without --rule
    // lists as "default".
    EXPECT_EQ(tool({ "list" }).out,
              "1\tArea\t800\thangup\n"
              "2\tMum\t8001234\tanswer\n"
              "3\tAgain\t800\tdefault\n");
    // "018001234" contains both "800" and "8001234", and the lowest-numbered record whose number
    // it contains is the one reported.
    const ToolRun hit = tool({ "match", "018001234" });
    EXPECT_EQ(hit.exitCode, 0);
    EXPECT_EQ(hit.out, "1\tArea\n") << "the first contained number wins";
    // A number that matches no record exits 1 and prints nothing on stdout.
    const ToolRun miss = tool({ "match", "12345" });
    EXPECT_EQ(miss.exitCode, 1);
    EXPECT_EQ(miss.out, "");

    EXPECT_EQ(tool({ "delete", "1" }).exitCode, 0);
    // Deleting record 1 renumbers the rest. Mum becomes record 1 and, being first, now wins over
    // Again's "800".
    EXPECT_EQ(tool({ "match", "018001234" }).out, "1\tMum\n");
    EXPECT_EQ(file.count(), 2);
    // With two records left, 3 is out of range and "x" is not a number. Both fail, and neither
    // changes the file.
    EXPECT_NE(tool({ "delete", "3" }).exitCode, 0);
    EXPECT_NE(tool({ "delete", "x" }).exitCode, 0);
    EXPECT_EQ(file.count(), 2);
}

TEST(ContactsTool, RefusesBadValuesWithoutTouchingTheFile)
{
    TempHome home;
    // The cases cover a missing number, an unknown rule, a greeting without the answer rule, too
    // many rings, an over-long name or number, an option with no value, CR, LF or tab inside a
    // value, and an unknown command.
    const QStringList bad[] = {
        { "add", "--name", "X" },
        { "add", "--name", "X", "--number", "1", "--rule", "maybe" },
        { "add", "--name", "X", "--number", "1", "--greeting", "g" },
        { "add", "--name", "X", "--number", "1", "--rule", "answer", "--rings", "100" },
        { "add", "--name", QString(33, 'n'), "--number", "1" },
        { "add", "--name", "X", "--number", QString(41, '1') },
        { "add", "--name", "X", "--number" },
        { "add", "--name", "Jane\r\nDoe", "--number", "1" },
        { "add", "--name", "Jane\nDoe", "--number", "1" },
        { "add", "--name", "Jane\tDoe", "--number", "1" },
        { "add", "--name", "X", "--number", "1\r" },
        { "add", "--name", "X", "--number", "1", "--rule", "answer", "--greeting", "a\nb" },
        { "frobnicate" },
    };
    for (const QStringList &args : bad) {
        const ToolRun r = tool(args);
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_FALSE(r.err.isEmpty()) << args.join(' ').toStdString();
    }
    // readFile gives empty bytes for a missing file, so this holds whether the file was never
    // created or is empty.
    EXPECT_EQ(readFile(home.path("Contactes.txt")).size(), 0);
}

TEST(ContactsTool, ImportReportsBadLinesByNumberAndKeepsTheRest)
{
    TempHome home;
    const QString csv = home.path("block.csv");
    writeFile(csv,
              "name,number,rule\r\n"
              "Spam,0900,hangup\r\n"
              "\"Doe, Jane\",555 , answer\r\n"
              "only one field\r\n"
              "\r\n"
              "Odd,123,explode\r\n"
              "Nobody,,hangup\r\n"
              "\"open,1,default\r\n"
              "Jos\xE9,777\r\n");
    const ToolRun r = tool({ "import", csv });
    EXPECT_EQ(r.exitCode, 1) << "lines were skipped";
    EXPECT_EQ(r.out, "imported 3 contacts, skipped 4 lines\n");
    for (const char *line : { ":4:", ":6:", ":7:", ":8:" })
        EXPECT_TRUE(r.err.contains(line)) << line << " in " << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(":2:") || r.err.contains(":3:") || r.err.contains(":9:"));

    ContactsFile file(home.path("Contactes.txt"));
    ASSERT_EQ(file.count(), 3);
    EXPECT_EQ(file.read(2)->name(), "Doe, Jane");
    EXPECT_EQ(file.read(2)->callerNumber(), "555");
    EXPECT_EQ(file.read(2)->answerMode(), "4");
    // The byte 0xE9 is not valid UTF-8, so it is read as Windows-1252 and stored as é.
    EXPECT_EQ(file.read(3)->name(), QString::fromUtf8("José")) << "an old Windows-1252 list";
    EXPECT_EQ(file.read(3)->answerMode(), "1");

    // Export gives the same form back, and importing it reproduces the contacts.
    const ToolRun exported = tool({ "export" });
    EXPECT_EQ(exported.exitCode, 0);
    // Export writes no header and uses LF line ends and UTF-8. It quotes only the name that
    // contains a comma.
    EXPECT_EQ(exported.out,
              QString::fromUtf8("Spam,0900,hangup\n\"Doe, Jane\",555,answer\n"
                                "José,777,default\n"));
    writeFile(home.path("again.csv"), exported.out.toUtf8());
    const ToolRun again = tool({ "import", home.path("again.csv") });
    EXPECT_EQ(again.exitCode, 0);
    // Import appends and does not remove duplicates: 3 records plus 3 makes 6, and record 5 is the
    // second new one.
    EXPECT_EQ(file.count(), 6);
    EXPECT_EQ(file.read(5)->name(), "Doe, Jane");

    EXPECT_EQ(tool({ "import", home.path("missing.csv") }).exitCode, 2);
}
