#pragma once

#include "desktop/host/LineLauncher.h"

#include <QProcess>
#include <QString>

namespace quorvel {

// The line service as a QProcess of the program file beside the desktop program.
class ProcessLineLauncher final : public LineLauncher {
    Q_OBJECT
public:
    // `program`: full path of quorline.
    explicit ProcessLineLauncher(QString program, QObject *parent = nullptr);
    ~ProcessLineLauncher() override;

    // quorline in the folder of the running program.
    static QString besideThisProgram();

    bool start(const QStringList &arguments) override;
    bool isRunning() const override;
    void terminate(int graceMs) override;
    qint64 processId() const { return m_process.processId(); }
    QString program() const { return m_program; }

private:
    QString m_program;
    QProcess m_process;
};

} // namespace quorvel
