#include "cbinop/text_stream.h"

#include "cbinop/map_guard.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace textstream
{

Read feedFile(QFile &f, const Feed &feed, const Seen &seen, QString *error)
{
    const qint64 size = f.size();
    qint64 pos = 0;
    qint64 window = qint64(1) << 20;
    bool mapped = size > 0;
    while (mapped) {
        const qint64 n = std::min(window, size - pos);
        const bool last = pos + n >= size;
        uchar *m = f.map(pos, n);
        if (!m) {
            if (pos > 0) {
                *error = f.size() != size ? map_guard::changedText() : f.errorString();
                return Read::IoError;
            }
            mapped = false; // not a mappable file: read it below
            break;
        }
        // A window cut short under us reads as zeros from there: whatever the feed made of
        // them, the file changed.
        map_guard::Range guard(m, size_t(n));
        size_t used = 0;
        const bool ok = feed(reinterpret_cast<const char *>(m), size_t(n), last, used);
        if (ok && seen)
            seen(reinterpret_cast<const char *>(m), last ? size_t(n) : used);
        const bool cut = guard.cut();
        guard.release();
        f.unmap(m);
        if (cut) {
            *error = map_guard::changedText();
            return Read::IoError;
        }
        if (!ok)
            return Read::Refused;
        if (last)
            return Read::Done;
        if (used == 0)
            window *= 2; // one line longer than the window
        pos += qint64(used);
    }
    std::vector<char> buf(size_t(1) << 20);
    size_t have = 0;
    for (;;) {
        if (have == buf.size())
            buf.resize(2 * buf.size());
        const qint64 got = f.read(buf.data() + have, qint64(buf.size() - have));
        if (got < 0) {
            *error = f.errorString();
            return Read::IoError;
        }
        const bool last = got == 0;
        have += size_t(got);
        size_t used = 0;
        if (!feed(buf.data(), have, last, used))
            return Read::Refused;
        if (seen)
            seen(buf.data(), last ? have : used);
        if (last)
            return Read::Done;
        std::memmove(buf.data(), buf.data() + used, have - used);
        have -= used;
    }
}

} // namespace textstream
