#pragma once

#include "shared/common/DataHome.h"

#include <QString>
#include <QStringList>

namespace quorvel {

class ContactsFile;
class RegistryRoutines;

// The greetings in Greets/ (base names of ".wav" files) and the checks every window applies
// before it turns a greeting, sound or picture name into a path. Names arrive from the
// contacts file, the settings file and the channels, all of which another program or a hand
// edit may have filled, so none is trusted to stay inside its folder.
class GreetingFiles {
public:
    // The greeting every data home is shipped with, kept so that one greeting always exists.
    static constexpr const char *kDefaultGreeting = "Default";
    // The longest name a contact record can hold (greeting, sound or picture field), in bytes.
    static constexpr int kMaxNameBytes = 64;

    enum class NameProblem {
        None,
        Empty, // empty or only blanks
        Dots, // "." or ".."
        Separator, // holds "/" or "\"
        Control, // a zero byte, CR, LF or another control character
        Blanks, // blanks at either end: the record would store another name than the file's
        TooLong, // more than kMaxNameBytes in UTF-8
        OutsideFolder, // resolves through a link to somewhere outside its folder
    };

    explicit GreetingFiles(DataHome home);

    // Checks a bare name without looking at the disk.
    static NameProblem checkName(const QString &name);
    // checkName, then whether `folder`/`fileName` stays inside `folder` of the data home after
    // links are followed. `folder` is "Greets", "Sound" or "Pics".
    NameProblem checkFile(const QString &folder, const QString &fileName) const;

    // Greeting, sound and picture names: the checks above for the file each name stands for.
    NameProblem checkGreeting(const QString &name) const;
    NameProblem checkSound(const QString &name) const;
    NameProblem checkPicture(const QString &fileName) const;

    // Greets/<name>.wav, or empty when the name is refused.
    QString greetingPath(const QString &name) const;
    QString soundPath(const QString &name) const;

    // Base names of the ".wav" files in Greets/ (names that fail checkName are left out),
    // sorted so that every list shows them in the same order.
    QStringList greetings() const;
    // The same for Sound/.
    QStringList sounds() const;

    enum class Use {
        Free,
        DefaultGreeting, // the shipped greeting
        Defaults, // the default answering rule plays it
        Contact, // a contact's own answer plays it
    };
    struct Usage {
        Use use = Use::Free;
        QString contact; // the contact's name when use is Contact
    };
    // Who needs the greeting `name`; the first of default greeting, defaults, contact.
    Usage usage(const QString &name, const ContactsFile &contacts,
                const RegistryRoutines &settings) const;

    enum class DeleteResult { Deleted, BadName, InUse, Missing, Failed };
    struct Deletion {
        DeleteResult result = DeleteResult::Failed;
        Usage usage; // why it was refused, when InUse
    };
    // Deletes Greets/<name>.wav unless the name is refused or the greeting is in use.
    Deletion deleteGreeting(const QString &name, const ContactsFile &contacts,
                            const RegistryRoutines &settings) const;

    const DataHome &home() const { return m_home; }

private:
    QStringList wavNames(const QString &folder) const;

    DataHome m_home;
};

} // namespace quorvel
