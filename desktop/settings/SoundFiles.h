#pragma once

#include <QString>
#include <QStringList>

namespace quorvel {

// The sounds the desktop plays when a call comes in: "*.wav" files in the data home's Sound
// folder, named by their full file name ("Ring.wav"). Names come from a list the user picks
// from or from a file the user chose elsewhere, so each one is checked before it becomes a path.
class SoundFiles {
public:
    // `root` is the data home, `folder` its Sound folder.
    SoundFiles(QString root, QString folder);

    // The file names, sorted; empty with *error set when the folder cannot be read.
    QStringList list(QString *error = nullptr) const;
    // Copies `source` into the folder under its own file name, replacing a sound of that name.
    bool add(const QString &source, QString *error = nullptr) const;
    // Deletes the sound `name`. Refuses a name that is not a plain file name of the folder.
    bool remove(const QString &name, QString *error = nullptr) const;

    QString pathOf(const QString &name) const { return m_folder + QLatin1Char('/') + name; }
    // A name that stays inside the folder: not empty, no "/" or "\", not "." or "..".
    static bool isPlainName(const QString &name);

private:
    QString m_root;
    QString m_folder;
};

} // namespace quorvel
