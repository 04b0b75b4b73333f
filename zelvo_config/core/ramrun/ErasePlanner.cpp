#include "ramrun/ErasePlanner.h"

#include <algorithm>
#include <cstring>

namespace ramrun
{
namespace
{
bool allErased(const char *p, int n)
{
    return std::all_of(p, p + n, [](char c) { return uchar(c) == 0xFF; });
}

void addRun(QVector<ErasePlan::Run> &runs, int offset, int size)
{
    if (!runs.isEmpty() && runs.last().offset + runs.last().size == offset)
        runs.last().size += size;
    else
        runs.append({offset, size});
}
} // namespace

quint32 ErasePlanner::alignedStart(quint32 sectorBase, quint32 sectorSize, quint32 start)
{
    if (sectorSize == 0 || start < sectorBase)
        return start;
    return sectorBase + (start - sectorBase) / sectorSize * sectorSize;
}

quint64 ErasePlanner::alignedEnd(quint32 sectorBase, quint32 sectorSize, quint64 end)
{
    if (sectorSize == 0 || end <= sectorBase)
        return end;
    return sectorBase + (end - sectorBase + sectorSize - 1) / sectorSize * sectorSize;
}

ErasePlan ErasePlanner::plan(quint32 sectorBase, quint32 sectorSize, quint32 start,
                             const QByteArray &image, const QByteArray &current,
                             const EraseTimes &times)
{
    ErasePlan p;
    p.start = alignedStart(sectorBase, sectorSize, start);
    p.massEraseMs = times.massEraseMs;
    const int lead = int(start - p.start);
    p.data = current;
    if (p.data.size() < lead + image.size())
        p.data.append(QByteArray(lead + image.size() - p.data.size(), char(0xFF)));
    p.data.replace(lead, image.size(), image);
    const int step = sectorSize > 0 ? int(sectorSize) : p.data.size();
    QVector<ErasePlan::Run> differingRuns, dataRuns;
    for (int off = 0; off < p.data.size() && step > 0; off += step) {
        const int n = qMin(step, p.data.size() - off);
        ++p.sectors;
        const char *now = current.constData() + off;
        const bool have = off + n <= current.size();
        const bool differs = !have || std::memcmp(now, p.data.constData() + off, size_t(n)) != 0;
        if (!allErased(p.data.constData() + off, n))
            addRun(dataRuns, off, n);
        if (!differs)
            continue;
        ++p.differing;
        if (!allErased(p.data.constData() + off, n))
            addRun(differingRuns, off, n);
        if (have && allErased(now, n))
            ++p.blank;
        else
            p.eraseSectors.append(p.start + quint32(off));
    }
    p.sectorEraseMs =
        times.pageEraseMs >= 0 ? qint64(p.eraseSectors.size()) * times.pageEraseMs : 0;
    if (p.differing == 0) {
        p.kind = ErasePlan::Kind::Nothing;
        p.eraseSectors.clear();
    } else if (times.known() && p.sectorEraseMs > times.massEraseMs) {
        // After a mass erase every sector holding data is programmed again.
        p.kind = ErasePlan::Kind::Mass;
        p.eraseSectors.clear();
        p.program = dataRuns;
    } else {
        p.kind = ErasePlan::Kind::Sectors;
        p.program = differingRuns;
    }
    return p;
}

} // namespace ramrun
