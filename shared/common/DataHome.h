#pragma once

#include <QString>

#include <sys/types.h>

namespace quorvel {

// The data home ("program folder"): one folder that holds everything the system keeps.
// $QUORVEL_HOME, else $XDG_DATA_HOME/quorvel, else ~/.local/share/quorvel.
class DataHome {
public:
    DataHome() = default;
    explicit DataHome(QString root);

    // Resolves the data home from the environment; both programs call this.
    static DataHome fromEnvironment();
    // Where the shipped data lives: $QUORVEL_DATA_DIR, else <prefix>/share/quorvel of an
    // installed program (beside its bin folder), else data/ of the source tree this was built
    // from, else /usr/share/quorvel.
    static QString installedDataDir();

    QString root() const { return m_root; }
    // root + "/" + relative; relative uses "/" separators ("Data/Log/", "Contactes.txt").
    QString path(const QString &relative) const;

    QString dataDir() const { return path("Data"); }
    QString logDir() const { return path("Data/Log"); }
    QString journalDir() const { return path("Journal"); }
    QString transDir() const { return path("Trans"); }
    QString greetsDir() const { return path("Greets"); }
    QString soundDir() const { return path("Sound"); }
    QString picsDir() const { return path("Pics"); }
    QString contactsFile() const { return path("Contactes.txt"); }
    QString beepFile() const { return path("Beep.wav"); }
    QString atCommandsFile() const { return path("AT_Commands.txt"); }
    QString settingsFile() const { return path("settings.ini"); }

    // True when `candidate` (absolute or relative to the root) resolves to a path inside
    // `subfolder` of the data home, after "..", symlinks of existing parts and "." are resolved.
    bool contains(const QString &candidate, const QString &subfolder = QString()) const;

    // Opens a file of the data home for writing (`flags` as for open(2)) with no link on the way
    // from the root down, the file included; -1 with errno set otherwise (see SafeFile).
    int openForWriting(const QString &file, int flags, mode_t mode = 0644,
                       bool createFolders = false) const;

    // Why the service could not keep what it must in the data home (a read-only mount, folders
    // of another user), naming the first folder it cannot write; empty when it can.
    QString writeProblem() const;

    // Creates missing folders and copies shipped files that are missing (language files,
    // sounds, greetings, Beep.wav). Never overwrites a file the user has. Returns false when
    // the root itself cannot be created.
    bool ensure(const QString &installedData = installedDataDir()) const;

private:
    QString m_root;
};

// The runtime folder for sockets and locks: $QUORVEL_RUNTIME_DIR, else $XDG_RUNTIME_DIR/quorvel,
// else /tmp/quorvel-<uid>. Created with mode 0700.
QString runtimeDir();

// Why `dir` is no safe runtime folder, or empty when it is one: it must be a folder of its own
// (not a link), owned by this user, and closed to everybody else. In a shared /tmp another
// user may have made the folder first to take our lock or to read our messages. A folder of
// ours with a looser mode is closed (0700) first.
QString runtimeDirProblem(const QString &dir);

} // namespace quorvel
