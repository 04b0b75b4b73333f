// libFuzzer entry: any bytes given as an ELF firmware file are read or refused; the runs
// read lie inside the address space, ascending and apart; read from a mapping of the same
// bytes (as a conversion does), the file gives the same answer and the same runs.
#include "FileMapping.h"
#include "FirmwareFormats.h"

#include <cstdlib>

#include <sys/mman.h>
#include <unistd.h>

namespace
{

// The input as a file in memory, mapped as a conversion maps it.
bool readMapped(const uint8_t *data, size_t size, zcore::FirmwareSegments *segs, QString *why,
                bool *mapped)
{
    static const int fd = memfd_create("elf_firmware", 0);
    *mapped = false;
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size))
        return false;
    zcore::FileMapping m(QStringLiteral("/proc/self/fd/%1").arg(fd));
    if (!m.open() || m.data().isEmpty())
        return false;
    *mapped = true;
    const bool ok = zcore::FirmwareFormats::readElf(m.data(), qint64(1) << 24, segs, why, &m);
    // The runs refer into the mapping: compare them before it goes.
    for (zcore::FirmwareSegment &s : *segs)
        s.data = QByteArray(s.data.constData(), s.data.size());
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray file(reinterpret_cast<const char *>(data), int(size));
    zcore::FirmwareSegments segs, fromMap;
    QString why, whyMapped;
    const bool ok = zcore::FirmwareFormats::readElf(file, qint64(1) << 24, &segs, &why);
    bool mapped = false;
    const bool okMapped = readMapped(data, size, &fromMap, &whyMapped, &mapped);
    if (mapped && (ok != okMapped || why != whyMapped || (ok && segs.size() != fromMap.size())))
        std::abort();
    if (!ok)
        return 0;
    quint64 end = 0;
    for (int i = 0; i < segs.size(); ++i) {
        const zcore::FirmwareSegment &s = segs[i];
        if (s.data.isEmpty() || s.addr < end || s.end() > 0x100000000ull)
            std::abort();
        if (mapped && (fromMap[i].addr != s.addr || fromMap[i].data != s.data))
            std::abort();
        end = s.end();
    }
    QByteArray flat;
    zcore::FirmwareFormats::flatten(segs, qint64(1) << 24, &flat);
    return 0;
}
