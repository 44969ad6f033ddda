/*
 * Checks that the ways of finding a contact for a caller number all give the first matching
 * record, as a plain in-order scan of the contacts file does. Record images with controlled raw
 * number fields are fed to CallerNumberTest, ContactNumbers, ContactIndex and ContactMatcher, and
 * each result is compared with ContactMatcher::numberMatches or scanMatch; 0 or nullopt means no
 * match. The watch tests put a ContactMatcher on a temporary Contactes.txt, call watch(), wait for
 * isCurrent(), then change the file. Answers for every caller are compared right away and again
 * once the worker has caught up. counts() shows how answers were produced and how many index
 * builds and tail reads ran.
 */
#include "shared/contacts/ContactIndex.h"
#include "shared/contacts/CallerNumberTest.h"
#include "shared/contacts/ContactMatcher.h"
#include "shared/contacts/ContactNumbers.h"
#include "shared/contacts/ContactsFile.h"
#include "tests/stores/StoresFixtures.h"
#include "tests/support/TempHome.h"

#include <QFile>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

using namespace quorvel;
using namespace quorvel::test;

namespace {

using F = ContactRecord::Field;

// Bounds every wait on the matcher's worker and on the helper process.
constexpr int kWaitMs = 30000;

// Every contact gets the same AnswerMode; only the name and the number vary between records.
ContactRecord contact(const QString &name, const QString &number)
{
    ContactRecord r;
    r.setField(F::Name, name);
    r.setField(F::CallerNumber, number);
    r.setField(F::AnswerMode, "2");
    return r;
}

// A record image with the number field given as raw bytes.
QByteArray withNumberBytes(const QByteArray &field)
{
    // Starts from a contact with an empty number and overwrites that field's bytes at its layout
    // offset, zero-padded to the field width; an empty field leaves it all zeros.
    QByteArray rec = contact("raw", "").bytes();
    const ContactRecord::Layout l = ContactRecord::layout(F::CallerNumber);
    rec.replace(l.offset, l.width, field + zeros(l.width - int(field.size())));
    return rec;
}

// Reduces a match to its record number so it compares directly with scanMatch's optional.
std::optional<qint64> matched(ContactMatcher &m, const QString &number)
{
    const auto r = m.match(number);
    return r ? std::optional<qint64>(r->recordNumber) : std::nullopt;
}

// Overlapping numbers, so that an edit anywhere moves the answer for some caller.
const QStringList kCallers
    = { "0800123", "1800", "555",   "95551234", "4711",     "x777x", "030999", "12",
        "999000",  "7",    "88888", "unknown",  "00493012", "1234",  "x888x" };

// Builds 42 records. Numbers cycle through the eight prefixes with i/8 appended, so i = 9 gives
// c10 the number "5551", which caller "95551234" contains before record 41's plain "555" is
// reached.
QByteArray baseFile()
{
    QByteArray bytes;
    const char *numbers[] = { "0800", "555", "12", "4711", "3012", "800123", "99", "888" };
    for (int i = 0; i < 40; ++i)
        bytes
            += contact(QString("c%1").arg(i + 1), numbers[i % 8] + QString::number(i / 8)).bytes();
    bytes += contact("first 555", "555").bytes(); // 41
    bytes += contact("seven", "7").bytes(); // 42, the last
    return bytes;
}

// Gives one answer per entry of kCallers, in order, so the answers before and after an edit can be
// compared as whole lists.
QList<std::optional<qint64>> scanAnswers(const FixedRecordFile &file)
{
    QList<std::optional<qint64>> out;
    for (const QString &c : kCallers)
        out.append(ContactMatcher::scanMatch(file, c));
    return out;
}

// Labels each failure with the edit's name and the caller.
void expectAsScan(ContactMatcher &m, const FixedRecordFile &file, const char *when)
{
    for (const QString &c : kCallers)
        EXPECT_EQ(matched(m, c), ContactMatcher::scanMatch(file, c))
            << when << ", caller " << c.toStdString();
}

} // namespace

// For each odd field, numberMatches on the record's match number is taken as the expected answer;
// the other three lookups must agree with it.
TEST(ContactIndex, AnswersAsTheRecordByRecordTestOnOddFields)
{
    struct Case {
        const char *what;
        QByteArray field; // raw bytes of the number field
        const char *caller;
    };
    const Case cases[] = {
        { "plain containment", "555", "95551234" },
        { "not contained", "556", "95551234" },
        { "blanks and zero bytes around", QByteArray("  \0 42 \0", 8), "1420" },
        { "blank: the catch-all", "    ", "1" },
        { "blank against no number", "    ", "" },
        { "never written", {}, "1" },
        { "UTF-8 digits", "\xd9\xa1\xd9\xa2", "0\xd9\xa1\xd9\xa2" },
        { "Windows-1252 letter", "\xe9t\xe9", "\xc3\xa9t\xc3\xa9" },
        { "ASCII number in a caller with other letters", "12",
          "\xc3\xa9"
          "123" },
        { "inner blank stays", "1 2", "1 23" },
        { "inner blank stays, no match", "1 2", "123" },
    };
    for (const Case &c : cases) {
        const QByteArray rec = withNumberBytes(c.field);
        const QString caller = QString::fromUtf8(c.caller);
        const bool expected
            = ContactMatcher::numberMatches(ContactRecord::matchNumberOf(rec.constData()), caller);
        EXPECT_EQ(CallerNumberTest(caller).matches(rec.constData()), expected) << c.what;
        ContactNumbers numbers;
        // A zero row comes first so the tested record is row 2: firstIn and lookup return 2 on a
        // match and 0 otherwise, and add(numbers, 1, 2) covers both rows.
        numbers.append(zeros(ContactNumbers::width()).constData());
        numbers.append(ContactNumbers::fieldOf(rec.constData()));
        EXPECT_EQ(CallerNumberTest(caller).firstIn(numbers), expected ? 2 : 0) << c.what;
        ContactIndex index;
        index.add(numbers, 1, 2);
        EXPECT_EQ(index.lookup(caller, numbers), expected ? 2 : 0) << c.what;
    }
}

// Rows 4 and 5 repeat the numbers of rows 2 and 3 once blanks are trimmed, and rows 6 and 7 share
// "4"; the lower row must always win. "x12x" contains "12" from rows 3 and 5, giving 3. "9" does
// not contain "999", giving 0.
TEST(ContactIndex, FirstHolderOfARepeatedNumberWins)
{
    ContactNumbers numbers;
    const QByteArray rows[] = {
        withNumberBytes("999"), // 1
        withNumberBytes("\xe9"
                        "12"), // 2: Windows-1252
        withNumberBytes("  12"), // 3
        withNumberBytes("\xe9"
                        "12 "), // 4: the same number as 2
        withNumberBytes("12"), // 5: the same number as 3
        withNumberBytes("4"), // 6
        withNumberBytes("4"), // 7
    };
    for (const QByteArray &r : rows)
        numbers.append(ContactNumbers::fieldOf(r.constData()));
    ContactIndex index;
    // The second range is added separately, and it must not replace an earlier holder: "44" still
    // finds row 6, not 7.
    index.add(numbers, 1, 3);
    index.add(numbers, 4, 7); // appended later, as the worker takes in new records
    const struct {
        const char *caller;
        qint64 record;
    } cases[] = { { "x12x", 3 },
                  { "\xc3\xa9"
                    "12",
                    2 },
                  { "44", 6 },
                  { "9", 0 },
                  { "", 0 } };
    for (const auto &c : cases) {
        const QString caller = QString::fromUtf8(c.caller);
        EXPECT_EQ(index.lookup(caller, numbers), c.record) << c.caller;
        EXPECT_EQ(CallerNumberTest(caller).firstIn(numbers), c.record) << c.caller;
    }
}

// Each way the file changes, from the desktop, an import or by hand: right after the change
// (the index is behind) and once the worker has caught up, every caller gets the answer of a
// scan of the file in order.
TEST(ContactMatcherWatch, EveryKindOfEditAnswersAsAScan)
{
    // Edits take both the path, for changes made beside ContactsFile, and the ContactsFile itself.
    struct Edit {
        const char *what;
        std::function<void(const QString &path, ContactsFile &file)> apply;
    };
    const Edit edits[] = {
        { "append one",
          [](const QString &, ContactsFile &f) { f.append(contact("new", "0309")); } },
        { "append the catch-all",
          [](const QString &, ContactsFile &f) { f.append(contact("anyone", "")); } },
        { "append many",
          [](const QString &, ContactsFile &f) {
              QList<ContactRecord> more;
              for (int i = 0; i < 50; ++i)
                  more.append(contact("imported", QString::number(88880 + i)));
              more.append(contact("short", "88"));
              f.appendMany(more);
          } },
        { "edit in place",
          [](const QString &, ContactsFile &f) {
              ContactRecord r = *f.read(2);
              r.setField(F::CallerNumber, "999");
              f.write(2, r);
          } },
        { "edit the last record, then append",
          [](const QString &, ContactsFile &f) {
              ContactRecord r = *f.read(f.count());
              r.setField(F::CallerNumber, "777");
              f.write(f.count(), r);
              f.append(contact("after", "1"));
          } },
        { "delete in the middle", [](const QString &, ContactsFile &f) { f.remove(2); } },
        { "delete in the middle, then append two",
          [](const QString &, ContactsFile &f) {
              f.remove(2);
              f.appendMany({ contact("later", "0309"), contact("last", "4") });
          } },
        { "delete the first", [](const QString &, ContactsFile &f) { f.remove(1); } },
        { "replace by rename",
          [](const QString &path, ContactsFile &) {
              // Only record 1 differs, now holding "12". rename() then puts a new file in place
              // under the same path.
              QByteArray other = baseFile();
              other.replace(0, ContactRecord::kSize, contact("front", "12").bytes());
              writeFile(path + ".tmp", other);
              ASSERT_EQ(::rename(QFile::encodeName(path + ".tmp").constData(),
                                 QFile::encodeName(path).constData()),
                        0);
          } },
        { "truncate to empty", [](const QString &path, ContactsFile &) { writeFile(path, {}); } },
        { "damaged tail",
          [](const QString &path, ContactsFile &) {
              QFile f(path);
              ASSERT_TRUE(f.open(QIODevice::Append));
              // Leaves part of a record at the end of the file.
              f.write(contact("torn", "0309").bytes().left(ContactRecord::kSize / 2 + 200));
          } },
        { "file removed", [](const QString &path, ContactsFile &) { QFile::remove(path); } },
    };
    // Each edit gets a fresh home and base file. "watched" runs the worker, while "plain" never
    // calls watch(); both are compared with a scan of the same bytes.
    for (const Edit &e : edits) {
        TempHome home;
        const QString path = home.path("Contactes.txt");
        writeFile(path, baseFile());
        ContactsFile file(path);
        ContactMatcher watched(path);
        watched.watch();
        ContactMatcher plain(path);
        ASSERT_TRUE(QTest::qWaitFor([&]() { return watched.isCurrent(); }, kWaitMs)) << e.what;
        expectAsScan(watched, file.file(), "before");
        expectAsScan(plain, file.file(), "before");
        const auto before = scanAnswers(file.file());

        e.apply(path, file);
        // Without a changed answer, agreeing before and after the edit would prove nothing.
        ASSERT_NE(scanAnswers(file.file()), before)
            << e.what << ": the edit must change some answer";
        // Checked before any wait, while the watched index may still be behind the file.
        expectAsScan(watched, file.file(), e.what);
        expectAsScan(plain, file.file(), e.what);
        ASSERT_TRUE(QTest::qWaitFor([&]() { return watched.isCurrent(); }, kWaitMs)) << e.what;
        expectAsScan(watched, file.file(), e.what);
        // Once more with the file written back as it was, in the same place.
        writeFile(path, baseFile());
        // Checked at once, without waiting for isCurrent() again.
        expectAsScan(watched, file.file(), e.what);
        expectAsScan(plain, file.file(), e.what);
    }
}

// Edits in place of a file large enough that the worker takes a while over it: every call
// right after an edit gets the edited record, without waiting for the new index.
TEST(ContactMatcherWatch, CallsDuringARebuildGetTheCurrentAnswer)
{
    TempHome home;
    const QString path = home.path("Contactes.txt");
    ContactsFile file(path);
    QList<ContactRecord> records;
    // Each number is "1" plus i padded to nine digits; for example, i = 42 gives "1000000042". All
    // numbers have the same length, so none contains another.
    for (int i = 0; i < 20000; ++i)
        records.append(contact(QString("c%1").arg(i), QString("1%1").arg(i, 9, 10, QChar('0'))));
    ASSERT_EQ(file.appendMany(records), 1);
    ContactMatcher matcher(path);
    matcher.watch();
    ASSERT_TRUE(QTest::qWaitFor([&]() { return matcher.isCurrent(); }, kWaitMs));

    for (int round = 0; round < 10; ++round) {
        // n runs 20000, 18500, …, 6500. Record n is contact c(n-1), whose old number is "1"
        // followed by n-1 padded to nine digits.
        const qint64 n = 20000 - round * 1500;
        ContactRecord r = *file.read(n);
        const QString number = QString("55%1").arg(round);
        r.setField(F::CallerNumber, number);
        ASSERT_TRUE(file.write(n, r));
        // Round 3 asks "05530", which contains only the new "553": no ten-digit number fits, and
        // the other rounds' "550".."559" do not occur in it.
        const auto m = matcher.match("0" + number + "0");
        ASSERT_TRUE(m) << "round " << round;
        EXPECT_EQ(m->recordNumber, n);
        EXPECT_EQ(m->contact.callerNumber(), number);
        // The old number of the record is gone at once.
        EXPECT_EQ(matched(matcher, QString("1%1").arg(n - 1, 9, 10, QChar('0'))), std::nullopt);
    }
    const ContactMatcher::Counts c = matcher.counts();
    // scanAnswers counts answers found by scanning while the index was behind; at least one shows
    // the edits were really raced.
    EXPECT_GE(c.scanAnswers, 1) << "no call came while the index was behind";
    ASSERT_TRUE(QTest::qWaitFor([&]() { return matcher.isCurrent(); }, kWaitMs));
    // Round 9 put "559" in record 20000 − 13500 = 6500, and "05590" contains no other number.
    EXPECT_EQ(matched(matcher, "05590"), 20000 - 9 * 1500);
}

// Another program appends and deletes: the worker alone notices and takes the change in, with
// no look-up to prompt it; an appended contact is read alone, not the whole file.
TEST(ContactMatcherWatch, WorkerTakesInChangesFromAnotherProcess)
{
    TempHome home;
    const QString path = home.path("Contactes.txt");
    ContactsFile file(path);
    file.appendMany({ contact("A", "111"), contact("B", "222"), contact("C", "333") });
    ContactMatcher matcher(path);
    matcher.watch();
    // Waits for the first full index build before anything changes.
    ASSERT_TRUE(QTest::qWaitFor([&]() { return matcher.counts().indexBuilds == 1; }, kWaitMs));

    // Succeeds only if quorvel-contacts exits normally with code 0 within kWaitMs.
    auto run = [](const QStringList &args) {
        QProcess p;
        p.start(binPath("quorvel-contacts"), args);
        return p.waitForFinished(kWaitMs) && p.exitStatus() == QProcess::NormalExit
            && p.exitCode() == 0;
    };
    ASSERT_TRUE(run({ "add", "--name", "D", "--number", "444", "--rule", "hangup" }));
    // An append from another process is taken in by one tail read, with no second build; contact D
    // becomes record 4.
    ASSERT_TRUE(QTest::qWaitFor([&]() { return matcher.counts().tailReads == 1; }, kWaitMs));
    EXPECT_EQ(matcher.counts().indexBuilds, 1);
    ASSERT_TRUE(matcher.isCurrent());
    EXPECT_EQ(matched(matcher, "x444"), 4);

    ASSERT_TRUE(run({ "delete", "2" }));
    // A delete instead triggers a second full build, after which D moves from record 4 to record
    // 3.
    ASSERT_TRUE(QTest::qWaitFor([&]() { return matcher.counts().indexBuilds == 2; }, kWaitMs));
    ASSERT_TRUE(matcher.isCurrent());
    EXPECT_EQ(matched(matcher, "x222"), std::nullopt);
    EXPECT_EQ(matched(matcher, "x444"), 3);
    const ContactMatcher::Counts c = matcher.counts();
    // Every look-up here ran on a current index, so neither scans nor tail answers were needed.
    EXPECT_EQ(c.scanAnswers + c.tailAnswers, 0) << "every answer came from a current index";
}
