#pragma once

// Quordesk in the test's process on the real line: the real quorline started by it as its
// child, the simulated modem of a LineRig, real channels. Only what a user would see or
// answer (notifications, message boxes) and the start-up checks are doubles.
#include "controls/channel/UnixChannelFactory.h"
#include "desktop/host/DeskApp.h"
#include "desktop/host/ProcessLineLauncher.h"
#include "desktop/host/ServiceManager.h"
#include "desktop/host/ServiceProxy.h"
#include "desktop/host/StartupProbe.h"
#include "desktop/journal/PresetMessageBoxes.h"
#include "desktop/notify/RecordingNotifier.h"
#include "shared/common/Clock.h"
#include "tests/e2e/LineRig.h"
#include "tests/support/TempHome.h"

#include <QList>

#include <optional>
#include <utility>

namespace quorvel::test {

// A machine with a sound device and a speech engine: start-up asks nothing.
class ReadyProbe final : public StartupProbe {
public:
    QString firstPlaybackDevice() override { return device; }
    bool speechEngineInstalled() override { return true; }

    QString device = QStringLiteral("null");
};

struct DeskOnLine {
    explicit DeskOnLine(LineRig &rig, Wave *wave = nullptr, FileDialogs *files = nullptr,
                        EndSignals *ends = nullptr)
        : launcher(binPath(QStringLiteral("quorline")))
        , desk({ rig.home(), channels, launcher, manager, notifier, probe, clock, boxes,
                 rig.temp().runtime() + QStringLiteral("/quordesk.lock"), wave, files, nullptr,
                 ends })
    {
        QObject::connect(&desk.proxy(), &ServiceProxy::lineStatusReported,
                         [this](int state, bool automatic) {
                             lineReports.append({ state, automatic });
                         });
        QObject::connect(&desk, &DeskApp::quitRequested, [this](int code) { quitCode = code; });
    }

    // The line service has opened the line on the simulated modem.
    bool lineOpened() const { return lineReports.contains(std::pair<int, bool>(0, false)); }

    UnixChannelFactory channels;
    ProcessLineLauncher launcher;
    NoServiceManager manager;
    RecordingNotifier notifier { false };
    ReadyProbe probe;
    SystemClock clock;
    PresetMessageBoxes boxes;
    DeskApp desk;
    QList<std::pair<int, bool>> lineReports;
    std::optional<int> quitCode;
};

} // namespace quorvel::test
