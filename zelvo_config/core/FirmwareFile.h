#pragma once
// Firmware files without widgets: open an ELF, S-record, Intel HEX or binary file for a
// memory bank, merge several files into one image, the CRC texts the programmer shows,
// and save an image as HEX, S-records or binary.

#include "FileMapping.h"
#include "FirmwareFormats.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>

namespace zcore
{

using TextSink = std::function<void(const QString &)>;

struct FirmwareImage {
    QByteArray bytes;            // lowest to highest address, holes 0xFF
    quint32 start = 0;           // address of the first byte
    QByteArray fileData;         // the file as read (empty for HEX and S-records, read streaming)
    quint32 fileCrc = 0;         // the programmer's CRC-32 of the file (with FileCrcs)
    quint32 fileStandardCrc = 0; // the standard CRC-32 of the file (with FileCrcs)
    FirmwareFormat format = FirmwareFormat::Unknown;
    FirmwareSegments segments; // the data at its own addresses, holes not filled
    // The programmer's CRC-32 of the data as loaded, from the lowest to the highest address
    // with holes 0xFF, taken while the file was read (with FileCrcs, for HEX and binary
    // files), and the runs it covers; FirmwareFile::dataCrcText uses it while they match.
    std::optional<quint32> loadedDataCrc;
    int loadedRuns = 0;
    quint64 loadedLowest = 0, loadedEnd = 0;
    // With FileAccess::Mapped, the mapped file (binary or ELF) that fileData and segments
    // point into: they stay valid while this image or a copy of it lives.
    std::shared_ptr<FileMapping> mapping;
};

// How load reads a binary or ELF file: into memory, or mapped (for a conversion, which
// reads each byte once: no copy and no fresh memory for the image, but the file must not
// be cut short while the image lives).
enum class FileAccess { Read, Mapped };

// A file of a merge: a binary file goes to addr; other files keep their own addresses,
// moved by offset.
struct MergePart {
    QString path;
    quint32 addr = 0;
    bool hasAddr = false;
    qint64 offset = 0;
};

class FirmwareFile
{
    // The core's own context: the catalogue looks texts up by their English words.
    Q_DECLARE_TR_FUNCTIONS(FirmwareFile)

public:
    // Largest image built in memory (a file, a merge).
    static qint64 maxImageBytes();
    // CRC-32 of the programmer (reflected, polynomial 0xEDB88320) as eight upper-case digits.
    static quint32 crc(const QByteArray &data);
    static QString crcText(const QByteArray &data);
    static QString crcValueText(quint32 crc);
    // crcText(img.bytes), without reading the bytes again while they are the data as
    // loaded (the same runs, flattened).
    static QString dataCrcText(const FirmwareImage &img);
    // The standard CRC-32 (as zlib and the crc32 tool compute it: start 0xFFFFFFFF, final
    // inversion).
    static quint32 standardCrc(const QByteArray &data);
    // The same of the runs from the first to the last address, holes 0xFF.
    static quint32 standardCrc(const FirmwareSegments &segs);

    // Reads a firmware file of any format at its own addresses (a binary file at
    // binAddr), without filling the holes between its runs: segments, format and fileData.
    // With withFileCrcs the two CRCs of the file are taken while it is read. A HEX or
    // S-record file is read once, streaming (its text is never held whole), whatever its
    // size: the size limit applies to its data.
    static std::optional<FirmwareImage> load(const QString &path, quint32 binAddr,
                                             const TextSink &err, bool withFileCrcs = true,
                                             FileAccess access = FileAccess::Read);
    // Fills bytes and start from the segments; false (reported) when the span is too large.
    static bool flatten(FirmwareImage *img, const TextSink &err);

    // Opens a firmware file (ELF, S-records, HEX or binary). Its data must lie in
    // [bankStart, bankEnd) when checkRange; a binary file is placed at bankStart.
    static std::optional<FirmwareImage> open(const QString &path, quint64 bankStart,
                                             quint64 bankEnd, bool checkRange, const TextSink &err,
                                             bool withFileCrcs = true);
    // A loaded file's data lie in [bankStart, bankEnd) (a binary file always does); the
    // range message is reported otherwise.
    static bool inBank(const FirmwareImage &img, quint64 bankStart, quint64 bankEnd,
                       const TextSink &err);
    // The message of data outside the bank's [bankStart, bankEnd).
    static QString rangeText(quint64 bankStart, quint64 bankEnd, quint64 lowest, quint64 end);
    // "Failed to load PATH: REASON" (or without the reason when there is none).
    static QString loadFailure(const QString &path, const QString &reason);
    // A HEX file's data lie in [bankStart, bankEnd); the reason is reported otherwise.
    static bool checkRange(const QString &path, quint64 bankStart, quint64 bankEnd,
                           const TextSink &err);
    // The whole file, refused above maxImageBytes().
    static bool fileBytes(const QString &path, QByteArray *bytes, const TextSink &err);
    // The same as img's fileData and mapping, mapped (read when it does not map).
    static bool mapFile(const QString &path, FirmwareImage *img, const TextSink &err);
    // "PATH changed while it was read." when img's mapped file was cut short or grew since
    // it was mapped (its bytes may be zeros from there), else empty.
    static QString changedText(const FirmwareImage &img, const QString &path);
    // The parts, in any order, each at its own addresses (a binary file at its address),
    // as one set of runs; overlapping parts are refused naming both files and the range.
    static std::optional<FirmwareSegments> mergeAtAddresses(const QVector<MergePart> &parts,
                                                            const TextSink &err);
    // Written atomically; HEX when asHex, else the bytes as they are.
    static bool save(const QString &path, const QByteArray &bytes, quint32 start, bool asHex,
                     const TextSink &err);
    // The bytes as they are, written atomically.
    static bool saveBytes(const QString &path, const QByteArray &bytes, const TextSink &err);
    // The runs (ascending, apart) written atomically as one binary image, holes 0xFF.
    static bool saveRuns(const QString &path, const FirmwareSegments &segs, const TextSink &err);
    // The runs written atomically in format f.
    static bool save(const QString &path, const FirmwareSegments &segs, FirmwareFormat f,
                     const TextSink &err);
};

} // namespace zcore
