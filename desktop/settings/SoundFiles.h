#pragma once

#include "shared/contacts/GreetingFiles.h"

#include <QString>
#include <QStringList>

namespace quorvel {

// The sounds the desktop plays when a call comes in: "*.wav" files in the data home's Sound
// folder, named by their full file name ("Ring.wav"). Names come from a list the user picks
// from or from a file the user chose elsewhere, so each one is checked before it becomes a path.
class SoundFiles {
public:
    explicit SoundFiles(DataHome home);

    // The file names, sorted; empty with *error set when the folder cannot be read.
    QStringList list(QString *error = nullptr) const;
    // Copies `source` into the folder under its own file name, replacing a sound of that name.
    // Only a regular file that is a WAV the player can play, within MediaImport's size limit.
    // Reads the whole file: keep it off the window's thread.
    bool add(const QString &source, QString *error = nullptr) const;
    // Deletes the sound `name`. Refuses a name that is not a plain file name of the folder.
    bool remove(const QString &name, QString *error = nullptr) const;

    // Sound/<name>, or empty when the name is refused.
    QString pathOf(const QString &name) const;
    // A name that stays inside the folder, as for greetings: no separators, no "." or "..",
    // no control characters, and no link leading out of the folder.
    bool accepts(const QString &name) const;

private:
    GreetingFiles m_names;
    QString m_root;
    QString m_folder;
};

} // namespace quorvel
