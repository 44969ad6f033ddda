#pragma once

#include <QObject>
#include <QStringList>

namespace quorvel {

// Starts the line service as a child of the desktop and watches it.
class LineLauncher : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~LineLauncher() override = default;

    // Starts the service with `arguments`; false when it could not be started.
    virtual bool start(const QStringList &arguments) = 0;
    virtual bool isRunning() const = 0;
    // Asks the child to stop (SIGTERM); kills it after `graceMs` if it has not ended.
    virtual void terminate(int graceMs) = 0;

signals:
    void finished(int exitCode);
};

} // namespace quorvel
