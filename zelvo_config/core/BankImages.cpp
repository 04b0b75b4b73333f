#include "BankImages.h"

#include "zelvo_config_fields.h"

#include <algorithm>

namespace zcore
{
namespace
{
quint64 number(const QString &t)
{
    return t.toULongLong(nullptr, 16);
}

QString hex8(quint64 v)
{
    return QStringLiteral("0x") + zelvo_fields::hex8(v);
}
} // namespace

bool BankImages::split(const FirmwareSegments &segs, const QVector<FlashBankRecord> &banks,
                       QVector<BankImage> *out, QString *why)
{
    out->clear();
    // Every byte must lie in a bank: walk each run through the banks that cover it.
    for (const FirmwareSegment &s : segs) {
        quint64 at = s.addr;
        while (at < s.end()) {
            quint64 next = s.end();
            const FlashBankRecord *in = nullptr;
            for (const FlashBankRecord &b : banks) {
                const quint64 bs = number(b.addr), be = bs + number(b.size);
                if (at >= bs && at < be) {
                    in = &b;
                    break;
                }
                if (bs > at)
                    next = std::min(next, bs);
            }
            if (!in) {
                *why = tr("The data at [%1, %2) lies in no memory bank of the device.")
                           .arg(hex8(at), hex8(next));
                return false;
            }
            at = std::min(s.end(), number(in->addr) + number(in->size));
        }
    }
    for (const FlashBankRecord &b : banks) {
        const quint64 bs = number(b.addr), be = bs + number(b.size);
        const FirmwareSegments part = FirmwareFormats::clip(segs, bs, be);
        if (part.isEmpty())
            continue;
        BankImage img;
        img.bank = b;
        img.addr = part.first().addr;
        FirmwareFormats::flatten(part, qint64(be - bs), &img.bytes);
        out->append(img);
    }
    return true;
}

} // namespace zcore
