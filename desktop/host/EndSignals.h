#pragma once

#include <QObject>

namespace quorvel {

// Requests from outside that the program end: the system's stop signal, the end of the desktop
// session. The program treats each one as the user's own Exit, so nothing typed is lost.
class EndSignals : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~EndSignals() override = default;

signals:
    void endRequested();
};

} // namespace quorvel
