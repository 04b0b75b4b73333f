#include "UpdateNet/UDownloadBody.h"

#include <QBuffer>
#include <QCryptographicHash>

#include <cstdint>
#include <cstdlib>

namespace
{
void check(bool ok)
{
    if (!ok)
        std::abort();
}
} // namespace

// Input: byte 0 chooses a sink and whether a length is announced, bytes 1-2 the cap
// (0xFFFF: none), bytes 3-4 the announced length; the rest is the reply, cut into pieces
// whose sizes are taken from the reply's own bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 5)
        return 0;
    const bool toSink = data[0] & 1;
    const bool announce = data[0] & 2;
    const int capBits = data[1] | (data[2] << 8);
    const qint64 cap = capBits == 0xFFFF ? -1 : capBits;
    const qint64 announced = data[3] | (data[4] << 8);
    const char *reply = reinterpret_cast<const char *>(data) + 5;
    const qint64 n = qint64(size) - 5;

    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    UDownloadBody body(toSink ? &sink : nullptr, cap);
    bool failed = announce && !body.announce(announced);
    check(failed == (announce && cap >= 0 && announced > cap));
    qint64 fed = 0;
    for (qint64 at = 0; at < n;) {
        const qint64 piece = std::min<qint64>(n - at, 1 + (uint8_t(reply[at]) % 97));
        const bool fits = cap < 0 || fed + piece <= cap;
        const bool ok = body.feed(reply + at, piece);
        check(ok == (!failed && fits));
        if (!ok)
            failed = true;
        else
            fed += piece;
        check(body.failed() == failed);
        check(cap < 0 || body.received() <= cap);
        at += piece;
    }
    check(body.received() == fed);
    if (!failed) {
        const QByteArray all(reply, int(n));
        check(fed == n);
        check((toSink ? sink.data() : body.body()) == all);
        check(body.sha256() == QCryptographicHash::hash(all, QCryptographicHash::Sha256));
    }
    return 0;
}
