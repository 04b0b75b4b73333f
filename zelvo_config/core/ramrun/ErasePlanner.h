#pragma once
// Chooses how to erase before programming an image: sector by sector (only the sectors
// whose content differs and that are not blank), or one mass erase of the bank when the
// sector erases would take longer, from the device's page and mass-erase times.

#include <QByteArray>
#include <QVector>

namespace ramrun
{

struct EraseTimes {
    qint64 pageEraseMs = -1; // one sector (page) erase; -1 unknown
    qint64 massEraseMs = -1; // one erase of the whole bank; -1 unknown
    bool known() const { return pageEraseMs >= 0 && massEraseMs >= 0; }
};

struct ErasePlan {
    enum class Kind { Nothing, Sectors, Mass };
    Kind kind = Kind::Nothing;
    quint32 start = 0; // first byte of data (sector-aligned)
    QByteArray data;   // the sectors' new content: the image over what the flash holds
    struct Run {
        int offset = 0; // into data
        int size = 0;
    };
    QVector<quint32> eraseSectors; // addresses, with Kind::Sectors
    QVector<Run> program;          // runs of data to program, in address order
    int sectors = 0;               // sectors the image touches
    int differing = 0;             // of them, holding other data than the image
    int blank = 0;                 // of the differing ones, blank: programmed without erase
    qint64 sectorEraseMs = 0;      // estimated time of the sector erases
    qint64 massEraseMs = -1;       // estimated time of one mass erase (-1 unknown)
};

class ErasePlanner
{
public:
    // The sector-aligned range [first, end) that holds [start, start + size) within sectors
    // of sectorSize bytes counted from sectorBase.
    static quint32 alignedStart(quint32 sectorBase, quint32 sectorSize, quint32 start);
    static quint64 alignedEnd(quint32 sectorBase, quint32 sectorSize, quint64 end);

    // current: the flash content of the aligned range of [start, start + image.size()).
    // A mass erase is chosen when times are known and the sector erases would take
    // longer than one mass erase.
    static ErasePlan plan(quint32 sectorBase, quint32 sectorSize, quint32 start,
                          const QByteArray &image, const QByteArray &current,
                          const EraseTimes &times);
};

} // namespace ramrun
