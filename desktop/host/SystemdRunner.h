#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace quorvel {

// Runs the outside programs of service control (systemctl, pkexec) without waiting for them:
// `done` comes from the event loop once the program has ended.
class SystemdRunner {
public:
    struct Output {
        bool started = false; // false: the program could not be run at all
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };
    using Done = std::function<void(const Output &)>;

    virtual ~SystemdRunner() = default;
    virtual void run(const QString &program, const QStringList &arguments, Done done) = 0;
};

} // namespace quorvel
