#pragma once

#include "desktop/host/LineLauncher.h"
#include "desktop/host/LineState.h"
#include "desktop/host/ServiceManager.h"
#include "desktop/host/ServiceProxy.h"
#include "desktop/notify/RecordingNotifier.h"
#include "shared/channel/LoopbackChannelFactory.h"
#include "shared/common/Clock.h"
#include "shared/common/DataHome.h"
#include "shared/translation/TranslationTable.h"
#include "tests/desktop_servicectl/RecordingServiceManager.h"
#include "tests/support/TempHome.h"

#include <QList>
#include <memory>

namespace quorvel::test {

// A launcher that records what it was asked to start.
class RecordingLineLauncher final : public LineLauncher {
    Q_OBJECT
public:
    bool start(const QStringList &arguments) override
    {
        starts.append(arguments);
        running = startSucceeds;
        return startSucceeds;
    }
    bool isRunning() const override { return running; }
    void terminate(int) override
    {
        ++terminations;
        running = false;
        emit finished(0);
    }

    QList<QStringList> starts;
    bool startSucceeds = true;
    bool running = false;
    int terminations = 0;
};

// A language file whose entry N reads "T<N>", so a test sees which entry a text came from.
void writeNumberedLanguage(const QString &path);

// The proxy on loopback channels, with the service's ends of 407, 408, 409 and 410 held by
// the test, and every signal the proxy sends to the windows recorded.
class ProxyRig {
public:
    explicit ProxyRig(ServiceProxy::Timing timing = fastTiming(), const Clock *clock = nullptr);
    ~ProxyRig();

    static ServiceProxy::Timing fastTiming();

    void setting(const QString &section, const QString &name, const QString &value);
    QString setting(const QString &section, const QString &name) const;

    // Sends a message from the service's side on `channel` (407, 409 or 410).
    void serviceSends(int channel, const QStringList &fields);
    // Texts the proxy sent on `channel`.
    QStringList sent(int channel) const { return factory.sent(channel); }

    TempHome tmp;
    DataHome home;
    TranslationTable texts;
    LoopbackChannelFactory factory;
    RecordingLineLauncher launcher;
    RecordingServiceManager manager;
    RecordingNotifier notifier;
    SystemClock systemClock;
    std::unique_ptr<ServiceProxy> proxy;
    // The service's endpoints.
    std::unique_ptr<Channel> svcCommands;
    std::unique_ptr<Channel> svcSend;

    QStringList statusTexts;
    QStringList mainTexts;
    QList<LineState> lineStates;
    QStringList callStatuses;
    int reloads = 0;
    int controlRequests = 0;
    int unloads = 0;
    int shows = 0;
    int attachDone = 0;
    QStringList commandsSeen; // texts the service got on 408
};

} // namespace quorvel::test
