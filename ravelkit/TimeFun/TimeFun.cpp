#include "TimeFun/TimeFun.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

#include <ctime>
#include <string>

void usrDelayMs(int milliseconds)
{
    // A monotonic clock: the wait neither ends early at midnight nor stretches when the
    // wall clock is set.
    QElapsedTimer timer;
    timer.start();
    const qint64 total = milliseconds > 0 ? milliseconds : 0;
    const bool withEvents = QCoreApplication::instance() != nullptr;
    for (;;) {
        const qint64 left = total - timer.elapsed();
        if (withEvents)
            QCoreApplication::processEvents(QEventLoop::AllEvents,
                                            int(left > 100 ? 100 : (left > 0 ? left : 0)));
        const qint64 rest = total - timer.elapsed();
        if (rest <= 0)
            return;
        // Between passes sleep briefly so that an idle wait does not spin a core.
        QThread::msleep(withEvents ? (rest > 2 ? 2 : ulong(rest)) : ulong(rest));
    }
}

QString getTime(const QString &pattern)
{
    if (pattern.isEmpty())
        return QString();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    const QByteArray fmt = pattern.toLocal8Bit();
    // strftime gives 0 both for a too small buffer and for an empty result; grow a few
    // times, then accept the empty text.
    for (size_t size = 64; size <= 64 * 1024; size *= 4) {
        std::string buf(size, '\0');
        const size_t n = std::strftime(&buf[0], size, fmt.constData(), &local);
        if (n > 0)
            return QString::fromLocal8Bit(buf.data(), int(n));
    }
    return QString();
}
