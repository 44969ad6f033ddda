#pragma once

#include "desktop/host/SystemdRunner.h"

#include <QObject>

namespace quorvel {

// Each program as an asynchronous QProcess, found on PATH.
class SystemdProcessRunner final : public QObject, public SystemdRunner {
    Q_OBJECT
public:
    using QObject::QObject;
    // Programs still running are killed: their answers would have nobody to go to.
    ~SystemdProcessRunner() override;

    void run(const QString &program, const QStringList &arguments, Done done) override;
};

} // namespace quorvel
