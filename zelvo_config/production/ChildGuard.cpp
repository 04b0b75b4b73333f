#include "ChildGuard.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

#include <functional>

namespace production
{

GuardedProcess::GuardedProcess()
{
#ifdef Q_OS_UNIX
    parentPid_ = qint64(::getpid());
#endif
}

void GuardedProcess::setupChildProcess()
{
    // Runs in the child between fork and exec: only async-signal-safe calls.
#ifdef Q_OS_LINUX
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before the request took effect.
    if (qint64(::getppid()) != parentPid_)
        ::_exit(127);
#endif
#ifdef Q_OS_UNIX
    // The terminal's Ctrl-C reaches the whole group: the parent decides what stops, and
    // records it, so the child does not die of it on its own.
    ::signal(SIGINT, SIG_IGN);
#endif
}

#ifdef Q_OS_UNIX
namespace
{
int g_pipe[2] = {-1, -1};
struct sigaction g_old[3];
const int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};

void onSignal(int sig)
{
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(sig);
    if (::write(g_pipe[1], &b, 1) < 0) {
        // The pipe is full: a stop is already on its way.
    }
    errno = saved;
}
} // namespace
#endif

StopSignals::StopSignals(std::function<void(int)> handler) : handler_(std::move(handler))
{
#ifdef Q_OS_UNIX
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i)
        ::sigaction(kSignals[i], &sa, &g_old[i]);
    notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    QObject::connect(notifier_, &QSocketNotifier::activated, this, [this]() {
        unsigned char b = 0;
        int last = 0;
        while (::read(g_pipe[0], &b, 1) == 1)
            last = b;
        if (last && handler_)
            handler_(last);
    });
#endif
}

StopSignals::~StopSignals()
{
#ifdef Q_OS_UNIX
    if (!notifier_)
        return;
    for (int i = 0; i < 3; ++i)
        ::sigaction(kSignals[i], &g_old[i], nullptr);
    delete notifier_;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
#endif
}

QString signalName(int sig)
{
#ifdef Q_OS_UNIX
    switch (sig) {
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        break;
    }
#endif
    return QStringLiteral("signal %1").arg(sig);
}

} // namespace production
