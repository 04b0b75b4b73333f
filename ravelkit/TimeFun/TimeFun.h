#pragma once
// Coarse delays that keep the window live, waits for a signal, and time stamps.

#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <limits>

// Waits `milliseconds` (monotonic clock) while processing pending events of the calling
// thread, at most 100 ms per pass. Without a QCoreApplication it just sleeps. A value of
// 0 or less processes pending events once and returns.
void usrDelayMs(int milliseconds);

// The local time formatted with a strftime-style pattern.
QString getTime(const QString &pattern = QStringLiteral("%Y%m%d_%H%M%S"));

// Runs the calling thread's event loop until sender emits signal or boundMs pass, without
// polling; true when the signal came. start, when given, runs once the wait listens, so an
// emission it causes at once is not missed.
template <typename Sender, typename Signal>
bool usrWaitForSignal(const Sender *sender, Signal signal, qint64 boundMs,
                      const std::function<void()> &start = std::function<void()>())
{
    QEventLoop loop;
    bool seen = false;
    QObject::connect(sender, signal, &loop, [&seen, &loop] {
        seen = true;
        loop.quit();
    });
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    bound.start(int(qBound<qint64>(0, boundMs, std::numeric_limits<int>::max())));
    if (start)
        start();
    if (!seen)
        loop.exec();
    return seen;
}
