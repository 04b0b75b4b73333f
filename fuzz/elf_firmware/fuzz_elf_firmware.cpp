// libFuzzer entry: any bytes given as an ELF firmware file are read or refused; the runs
// read lie inside the address space, ascending and apart.
#include "FirmwareFormats.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray file(reinterpret_cast<const char *>(data), int(size));
    zcore::FirmwareSegments segs;
    QString why;
    if (!zcore::FirmwareFormats::readElf(file, qint64(1) << 24, &segs, &why))
        return 0;
    quint64 end = 0;
    for (const zcore::FirmwareSegment &s : segs) {
        if (s.data.isEmpty() || s.addr < end || s.end() > 0x100000000ull)
            std::abort();
        end = s.end();
    }
    QByteArray flat;
    zcore::FirmwareFormats::flatten(segs, qint64(1) << 24, &flat);
    return 0;
}
