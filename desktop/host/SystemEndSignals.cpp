#include "desktop/host/SystemEndSignals.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvel {

namespace {

int g_pair[2] = { -1, -1 };
constexpr int kSignals[] = { SIGTERM, SIGHUP };

extern "C" void onEndSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    // Full or closed: a request is pending already, or the program is going anyway.
    [[maybe_unused]] const ssize_t n = ::write(g_pair[0], &byte, 1);
    errno = saved;
}

} // namespace

SystemEndSignals::SystemEndSignals(QGuiApplication *app, QObject *parent)
    : EndSignals(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, g_pair) == 0) {
        m_notifier = new QSocketNotifier(g_pair[1], QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &SystemEndSignals::onReadable);
        struct sigaction action = {};
        action.sa_handler = onEndSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int sig : kSignals)
            ::sigaction(sig, &action, nullptr);
    }
    if (app) {
        // The session manager may end the program right after its save request: the exit's
        // saving runs now. A quit that came some other way still saves on the way out.
        connect(app, &QGuiApplication::commitDataRequest, this,
                [this](QSessionManager &) { emit endRequested(); });
        connect(app, &QCoreApplication::aboutToQuit, this, &EndSignals::endRequested);
    }
}

SystemEndSignals::~SystemEndSignals()
{
    if (g_pair[0] < 0)
        return;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int sig : kSignals)
        ::sigaction(sig, &action, nullptr);
    delete m_notifier;
    ::close(g_pair[0]);
    ::close(g_pair[1]);
    g_pair[0] = g_pair[1] = -1;
}

void SystemEndSignals::onReadable()
{
    char buffer[16];
    while (::read(g_pair[1], buffer, sizeof buffer) > 0) { }
    emit endRequested();
}

} // namespace quorvel
