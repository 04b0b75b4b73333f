#include "TargetLog.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QThread>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace production
{

QByteArray TargetLog::line(const QJsonObject &record)
{
    QByteArray body = QJsonDocument(record).toJson(QJsonDocument::Compact);
    if (!record.contains(QLatin1String("time"))) {
        // The time first, so the log reads in order.
        const QByteArray t = QDateTime::currentDateTimeUtc()
                                 .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"))
                                 .toLatin1();
        body = "{\"time\":\"" + t + "\"" + (record.isEmpty() ? "" : ",") + body.mid(1);
    }
    return body + '\n';
}

bool TargetLog::checkWritable(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) {
        *error = tr("Cannot write the log %1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

bool TargetLog::append(const QString &path, const QJsonObject &record, QString *error,
                       int lockTimeoutMs)
{
    const QByteArray text = line(record);
#ifdef Q_OS_UNIX
    const QByteArray file = QFile::encodeName(path);
    const int fd = ::open(file.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error =
            tr("Cannot open the log %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    // The lock lets a short write be taken back without cutting another writer's line.
    QElapsedTimer waited;
    waited.start();
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || waited.elapsed() > lockTimeoutMs) {
            *error = tr("Cannot lock the log %1").arg(path);
            ::close(fd);
            return false;
        }
        QThread::msleep(5);
    }
    struct stat st;
    const bool sized = ::fstat(fd, &st) == 0;
    ssize_t n;
    do {
        n = ::write(fd, text.constData(), size_t(text.size()));
    } while (n < 0 && errno == EINTR);
    const int writeErrno = errno;
    bool ok = n == ssize_t(text.size());
    if (!ok) {
        if (n > 0 && sized && ::ftruncate(fd, st.st_size) != 0)
            *error = tr("A short write left a partial line in the log %1").arg(path);
        else
            *error = tr("Cannot write the log %1: %2")
                         .arg(path, QString::fromLocal8Bit(strerror(n < 0 ? writeErrno : ENOSPC)));
    }
    ::close(fd); // drops the lock
    return ok;
#else
    Q_UNUSED(lockTimeoutMs)
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append) || f.write(text) != text.size()) {
        *error = tr("Cannot write the log %1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
#endif
}

} // namespace production
