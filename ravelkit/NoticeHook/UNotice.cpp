#include "NoticeHook/UNotice.h"

#include <QMutex>
#include <QTextStream>

namespace unotice
{
namespace
{
QMutex &lock()
{
    static QMutex m;
    return m;
}
Handler &current()
{
    static Handler h;
    return h;
}
} // namespace

void setHandler(Handler handler)
{
    QMutexLocker l(&lock());
    current() = std::move(handler);
}

void show(const Notice &notice)
{
    Handler h;
    {
        QMutexLocker l(&lock());
        h = current();
    }
    if (h) {
        h(notice);
        return;
    }
    QString text = notice.text;
    text.replace(QStringLiteral("<br>"), QStringLiteral(" "));
    QTextStream(stderr) << notice.title << ": " << text << Qt::endl;
}

} // namespace unotice
