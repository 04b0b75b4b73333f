#include "cbinop/streamed_file.h"

#include <QCoreApplication>
#include <QSaveFile>

#if defined(__linux__)
#include <fcntl.h>
#endif

namespace streamed
{

Saved save(const QString &path, const std::function<bool(const Sink &)> &produce, QString *reason)
{
    auto ioError = [&](const QString &err) {
        if (reason)
            *reason = QCoreApplication::translate("hex386v", "Cannot write %1: %2").arg(path, err);
        return Saved::IoError;
    };
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return ioError(f.errorString());
    // On Linux the text written so far is handed to the disk every few MiB while the rest is
    // formatted, so that the flush to disk at commit waits only for the last part.
    qint64 written = 0, handed = 0;
    auto startWriteback = [&]() {
#if defined(__linux__) && defined(SYNC_FILE_RANGE_WRITE)
        constexpr qint64 kStep = qint64(8) << 20;
        if (written - handed >= kStep && f.flush() && f.handle() >= 0) {
            ::sync_file_range(f.handle(), handed, written - handed, SYNC_FILE_RANGE_WRITE);
            handed = written;
        }
#endif
    };
    const bool ok = produce([&](const char *text, size_t n) {
        if (f.write(text, qint64(n)) != qint64(n))
            return false;
        written += qint64(n);
        startWriteback();
        return true;
    });
    if (!ok) {
        const bool failedWriting = f.error() != QFileDevice::NoError;
        const QString err = f.errorString();
        f.cancelWriting();
        return failedWriting ? ioError(err) : Saved::Refused;
    }
    if (!f.commit())
        return ioError(f.errorString());
    return Saved::Done;
}

} // namespace streamed
