#include "ULoopbackGuard.h"

#include <QHostAddress>
#include <QtGlobal>

namespace ULoopbackGuard
{
const char *const variable = "ZELVO_LOOPBACK_ONLY";

bool active()
{
    const QByteArray v = qgetenv(variable);
    return !v.isEmpty() && v != "0";
}

bool isLoopback(const QUrl &url)
{
    const QString host = url.host();
    // Only the bare name: "localhost." or "x.localhost" would go to the resolver.
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

void check(const QUrl &url)
{
    if (active() && !isLoopback(url))
        qFatal("[ err ] UHttpGet: refused to reach %s: %s allows loopback only",
               qPrintable(url.toDisplayString()), variable);
}
} // namespace ULoopbackGuard
