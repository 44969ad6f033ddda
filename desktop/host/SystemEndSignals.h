#pragma once

#include "desktop/host/EndSignals.h"

class QGuiApplication;
class QSocketNotifier;

namespace quorvel {

// SIGTERM and SIGHUP (a stop by the service manager of the session, a closed terminal), and the
// session manager's save request and the application's last moments. A signal handler may do
// almost nothing, so it only writes a byte into a socket pair that the event loop reads.
// One instance per process: it owns the signal dispositions while it lives.
class SystemEndSignals final : public EndSignals {
    Q_OBJECT
public:
    explicit SystemEndSignals(QGuiApplication *app = nullptr, QObject *parent = nullptr);
    ~SystemEndSignals() override;

private:
    void onReadable();

    QSocketNotifier *m_notifier = nullptr;
};

} // namespace quorvel
