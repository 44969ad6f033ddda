/*
 * Runs each program as a QProcess parented to the runner and turns its end into one Output for the
 * caller's callback. The process deletes itself after answering, and the destructor kills any
 * still running without answering.
 */
#include "desktop/host/SystemdProcessRunner.h"

#include <QProcess>

#include <memory>

namespace quorvel {

SystemdProcessRunner::~SystemdProcessRunner()
{
    const auto children = findChildren<QProcess *>(Qt::FindDirectChildrenOnly);
    for (QProcess *process : children) {
        // Disconnected first, so the finished signal that the kill causes reaches no handler.
        process->disconnect(this);
        process->kill();
    }
}

void SystemdProcessRunner::run(const QString &program, const QStringList &arguments, Done done)
{
    auto *process = new QProcess(this);
    // One answer per run, whether the program ended or could not start.
    auto answer = std::make_shared<Done>(std::move(done));
    auto finish = [process, answer](const Output &output) {
        if (!*answer)
            return;
        const Done call = std::move(*answer);
        *answer = nullptr;
        process->deleteLater();
        call(output);
    };
    connect(process, &QProcess::finished, this,
            [process, finish](int code, QProcess::ExitStatus status) {
                Output output;
                output.started = true;
                // A crash gives -1, since Qt's exit code has meaning only on a normal exit.
                output.exitCode = status == QProcess::NormalExit ? code : -1;
                output.out = process->readAllStandardOutput();
                output.err = process->readAllStandardError();
                finish(output);
            });
    connect(process, &QProcess::errorOccurred, this, [process, finish](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart)
            return; // a crash still ends in finished
        Output output;
        output.err = process->errorString().toUtf8();
        finish(output);
    });
    process->start(program, arguments);
}

} // namespace quorvel
