#pragma once

#include <QString>

namespace quorvel {

// The desktop session's start-up entry for Quordesk: an XDG autostart file
// ($XDG_CONFIG_HOME/autostart/quordesk.desktop, else ~/.config/autostart/...) whose Exec
// starts this program with "-st", the switch that starts it in the tray.
class AutostartEntry {
public:
    // `program`: the quordesk the entry must start. `configHome` empty: from the environment.
    explicit AutostartEntry(QString program, QString configHome = QString());

    QString filePath() const { return m_filePath; }
    QString program() const { return m_program; }
    // The Exec line's text for `program`, quoted the way desktop entries want it.
    static QString execLine(const QString &program);
    // True exactly when the entry exists and starts this program with "-st".
    bool isInstalled() const;
    bool install() const;
    // True when there is no entry afterwards.
    bool remove() const;

private:
    QString m_program;
    QString m_filePath;
};

} // namespace quorvel
