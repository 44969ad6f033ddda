/*
 * Checks the rules for greeting, sound and picture files. GreetingFiles::checkName judges a bare
 * name on its own. A GreetingFiles object built on a DataHome in a temporary home also resolves
 * names against the Greets, Sound and Pics folders, lists the wave files there and decides whether
 * a greeting may be deleted. The fixture's contacts file and settings file are the ones that usage
 * and deleteGreeting read, so a greeting named by a contact or by the settings counts as in use.
 */
#include "shared/contacts/ContactRecord.h"
#include "shared/contacts/ContactsFile.h"
#include "shared/contacts/GreetingFiles.h"
#include "shared/settings/RegistryRoutines.h"
#include "shared/settings/SettingsCatalogue.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

using P = GreetingFiles::NameProblem;
using F = ContactRecord::Field;

// One row of the name table; the label goes into the failure message so a failing row can be told
// apart within the single loop.
struct NameCase {
    const char *label;
    QString name;
    P expected;
};

class GreetingFilesTest : public ::testing::Test {
protected:
    // Fields are built before this body runs, so m_temp already exists when the three folders are
    // made inside it, and every TEST_F starts with them present and empty.
    GreetingFilesTest()
    {
        for (const char *d : { "Greets", "Sound", "Pics" })
            QDir().mkpath(m_temp.path(d));
    }

    void addGreeting(const QString &name)
    {
        // A greeting named N is the file Greets/N.wav, and its body is only the four letters RIFF.
        writeFile(m_temp.path("Greets/" + name + ".wav"), "RIFF");
    }
    void addContact(const QString &name, const QString &greeting)
    {
        ContactRecord r;
        r.setField(F::Name, name);
        // The caller number is the name plus "0", so Bob gets "Bob0" and each contact's number
        // differs.
        r.setField(F::CallerNumber, name + "0");
        // The answer mode is chosen only by whether a greeting was given.
        r.setField(F::AnswerMode, greeting.isEmpty() ? "1" : "4");
        r.setField(F::Greeting, greeting);
        // A fatal assertion in a helper returns from the helper, not from the test; append must
        // give a positive result.
        ASSERT_GT(m_contacts.append(r), 0);
    }

    // Declaration order is construction order: m_home needs m_temp, and the three fields below
    // need m_home.
    TempHome m_temp;
    DataHome m_home { m_temp.home() };
    GreetingFiles m_files { m_home };
    ContactsFile m_contacts { m_home.contactsFile() };
    RegistryRoutines m_settings { m_home.settingsFile() };
};

} // namespace

TEST(GreetingFilesNames, BareNamesThatCouldLeaveTheirFolderAreRefused)
{
    // The limits are in UTF-8 bytes, not characters: 64 copies of 'a' take 64 bytes and pass, but
    // 33 copies of U+00FC take 66 bytes and are refused. A name of blanks only is Empty rather
    // than Blanks.
    const QList<NameCase> cases {
        { "plain", "Away", P::None },
        { "inner blanks and dots", "Out of office v1.2", P::None },
        { "letters beyond ASCII",
          QString::fromUtf8("Gr\xc3\xbc\xc3\x9f"
                            "e"),
          P::None },
        { "64 bytes", QString(64, 'a'), P::None },
        { "empty", "", P::Empty },
        { "blanks only", "   ", P::Empty },
        { "dot", ".", P::Dots },
        { "dot dot", "..", P::Dots },
        { "slash", "a/b", P::Separator },
        { "climbing out", "../../etc/passwd", P::Separator },
        { "absolute", "/etc/passwd", P::Separator },
        { "backslash", "..\\x", P::Separator },
        { "zero byte", QString("a") + QChar(0) + "b", P::Control },
        { "CR LF from a channel field", "a\r\nb", P::Control },
        { "tab", "a\tb", P::Control },
        { "leading blank", " Away", P::Blanks },
        { "trailing blank", "Away ", P::Blanks },
        { "65 bytes", QString(65, 'a'), P::TooLong },
        { "33 two-byte letters", QString(33, QChar(0xfc)), P::TooLong },
    };
    for (const NameCase &c : cases)
        EXPECT_EQ(GreetingFiles::checkName(c.name), c.expected) << c.label;
}

TEST_F(GreetingFilesTest, NamesThatResolveOutsideTheirFolderThroughLinksAreRefused)
{
    QDir().mkpath(m_temp.path("elsewhere"));
    writeFile(m_temp.path("elsewhere/secret.wav"), "RIFF");
    // leak.wav sits in Greets but is a link into elsewhere, so its name is well formed while the
    // file it reaches lies outside the folder.
    ASSERT_TRUE(QFile::link(m_temp.path("elsewhere/secret.wav"), m_temp.path("Greets/leak.wav")));
    // A linked folder inside Pics is refused the same way as a linked file.
    ASSERT_TRUE(QFile::link(m_temp.path("elsewhere"), m_temp.path("Pics/out")));
    addGreeting("Away");

    EXPECT_EQ(m_files.checkGreeting("Away"), P::None);
    EXPECT_EQ(m_files.checkGreeting("leak"), P::OutsideFolder);
    // A name holding a slash is refused as Separator even when it would land in another managed
    // folder.
    EXPECT_EQ(m_files.checkGreeting("../Sound/x"), P::Separator);
    // face.png was never written, yet it passes: a missing file is not refused by this check.
    EXPECT_EQ(m_files.checkPicture("face.png"), P::None);
    EXPECT_EQ(m_files.checkPicture("out"), P::OutsideFolder);
    EXPECT_EQ(m_files.greetingPath("Away"), m_home.greetsDir() + "/Away.wav");
    // Every refused name gives an empty path rather than a path to the file.
    EXPECT_TRUE(m_files.greetingPath("leak").isEmpty());
    EXPECT_TRUE(m_files.soundPath("..").isEmpty());
    // The listing leaves out the linked file as well, so it can never be picked.
    EXPECT_FALSE(m_files.greetings().contains("leak")) << "a greeting never offered for play";
}

TEST_F(GreetingFilesTest, ListsOnlyWaveFilesByBaseName)
{
    addGreeting("Default");
    addGreeting("Away");
    writeFile(m_temp.path("Greets/notes.txt"), "x");
    // Only the lower-case .wav ending is listed, so LOUD.WAV is left out.
    writeFile(m_temp.path("Greets/LOUD.WAV"), "RIFF");
    // This file ends in .wav, but its base name starts with a blank, so it is not listed.
    writeFile(m_temp.path("Greets/ padded.wav"), "RIFF");
    // A folder whose name ends in .wav is not listed either.
    QDir().mkpath(m_temp.path("Greets/folder.wav"));

    // Names come back sorted, so Away comes first although it was added second.
    EXPECT_EQ(m_files.greetings(), QStringList({ "Away", "Default" }));
    QDir(m_temp.path("Greets")).removeRecursively();
    EXPECT_TRUE(m_files.greetings().isEmpty()) << "a missing folder is an empty list";
}

TEST_F(GreetingFilesTest, AGreetingInUseIsKeptAndAFreeOneDeleted)
{
    for (const char *g : { "Default", "Weekend", "Night", "Spare" })
        addGreeting(g);
    addContact("Alice", "");
    addContact("Bob", "Night");
    // The settings name Weekend as their greeting, so it counts as in use through the settings.
    ASSERT_TRUE(catalogue::write(m_settings, catalogue::kGreeting, QString("Weekend")));

    using U = GreetingFiles::Use;
    using R = GreetingFiles::DeleteResult;
    struct UseCase {
        QString name;
        U use;
        QString contact;
        R result;
    };
    // Cases run in order against the same files, and each one asks for the usage and then tries to
    // delete. Spare is therefore Deleted on its first row and Missing on its second. Default
    // counts as the default greeting although nothing here names it.
    const QList<UseCase> cases {
        { "Default", U::DefaultGreeting, "", R::InUse },
        { "Weekend", U::Defaults, "", R::InUse },
        { "Night", U::Contact, "Bob", R::InUse },
        { "Spare", U::Free, "", R::Deleted },
        { "Spare", U::Free, "", R::Missing },
        { "../Greets/Spare", U::Free, "", R::BadName },
        { "", U::Free, "", R::BadName },
    };
    for (const UseCase &c : cases) {
        const GreetingFiles::Usage use = m_files.usage(c.name, m_contacts, m_settings);
        EXPECT_EQ(use.use, c.use) << c.name.toStdString();
        EXPECT_EQ(use.contact, c.contact) << c.name.toStdString();
        const GreetingFiles::Deletion d = m_files.deleteGreeting(c.name, m_contacts, m_settings);
        EXPECT_EQ(d.result, c.result) << c.name.toStdString();
    }
    // Only Spare is gone; the three greetings in use are kept.
    EXPECT_EQ(m_files.greetings(), QStringList({ "Default", "Night", "Weekend" }));
}
