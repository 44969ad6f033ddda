/*
 * A test rig for the contact editor. The constructor lays out a temporary data home with its four
 * media folders, writes a numbered language file, loads it, and gives the player two output
 * devices. editor() then builds one FrmContact from all these members and reuses it. Tests inspect
 * the same members afterwards: the contacts file, the shown message boxes and the recorded player
 * calls.
 */
#pragma once

#include "controls/audio/RecordingWave.h"
#include "desktop/contacts/FrmContact.h"
#include "desktop/journal/PresetFileDialogs.h"
#include "desktop/journal/PresetMessageBoxes.h"
#include "shared/common/DataHome.h"
#include "shared/contacts/ContactRecord.h"
#include "shared/contacts/ContactsFile.h"
#include "shared/settings/RegistryRoutines.h"
#include "shared/translation/TranslationTable.h"
#include "tests/support/TempHome.h"

#include <QDir>

#include <memory>

namespace quorvel::test {

// A data home with a language file whose entry N reads "E<N> <%S>", so a message names the
// entry it came from and shows what replaced its placeholder; the editor built on it with
// preset message boxes, file choosers and a recording player.
struct ContactsRig {
    // Members are built in declaration order. tmp comes first, so tmp.home() is ready when home is
    // built, and home is ready before settings and contacts ask it for their files. Reordering the
    // fields would break this.
    ContactsRig()
        : home(tmp.home())
        , settings(home.settingsFile())
        , contacts(home.contactsFile())
    {
        for (const char *d : { "Greets", "Sound", "Pics", "Trans" })
            QDir().mkpath(tmp.path(QString::fromLatin1(d)));
        QByteArray language;
        for (int n = 1; n <= TranslationTable::kDesktopFileLines; ++n)
            language += "E" + QByteArray::number(n) + " <%S>\r\n";
        writeFile(tmp.path("Trans/numbered.txt"), language);
        texts.loadLanguageFile(tmp.path("Trans/numbered.txt"));
        // Device index 1 is "file:one". A setting naming "file:one" should therefore reach the
        // player as device 1.
        wave.setOutputDevices({ "null", "file:one" });
    }

    // The editor is built lazily, on the first call. A test can fill settings, greetings and
    // contacts before the editor first reads them. Later calls return the same editor.
    FrmContact &editor()
    {
        if (!m_editor)
            m_editor = std::make_unique<FrmContact>(
                FrmContact::Parts { home, settings, texts, boxes, files, wave });
        return *m_editor;
    }

    void addGreeting(const QString &name)
    {
        // The file is only four bytes. What counts is that a greeting of this name is listed in
        // Greets/.
        writeFile(tmp.path("Greets/" + name + ".wav"), "RIFF");
    }

    // Answer mode "1", events mode "1" and emergency "0". The picture is empty unless one is
    // given.
    static ContactRecord contact(const QString &name, const QString &number,
                                 const QString &picture = QString())
    {
        ContactRecord r;
        r.setField(ContactRecord::Field::Name, name);
        r.setField(ContactRecord::Field::CallerNumber, number);
        r.setField(ContactRecord::Field::Picture, picture);
        r.setField(ContactRecord::Field::AnswerMode, "1");
        r.setField(ContactRecord::Field::EventsMode, "1");
        r.setField(ContactRecord::Field::Emergency, "0");
        return r;
    }

    // The last message shown, "" when none.
    QString lastMessage() const
    {
        return boxes.shown.isEmpty() ? QString() : boxes.shown.last().text;
    }
    static QString entry(int n, const QString &name = QString())
    {
        // A null name leaves the placeholder as it is, so entry(850) is "E850 <%S>". An empty but
        // non-null name gives "E497 " with nothing after the blank, which is what entry(497, "")
        // expects.
        return "E" + QString::number(n) + " " + (name.isNull() ? QStringLiteral("<%S>") : name);
    }

    TempHome tmp;
    DataHome home;
    RegistryRoutines settings;
    ContactsFile contacts;
    TranslationTable texts;
    PresetMessageBoxes boxes;
    PresetFileDialogs files;
    RecordingWave wave;

private:
    // Null until editor() is first called.
    std::unique_ptr<FrmContact> m_editor;
};

} // namespace quorvel::test
