#pragma once
// The firmware file formats: which one a file is (by its content, then by its name), the
// readers that turn ELF, Motorola S-record, Intel HEX and binary files into the runs of
// data they hold at their own addresses, and the writers of each format.

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QVector>

namespace zcore
{

enum class FirmwareFormat { Unknown, IntelHex, SRecord, Elf, Binary };

// One contiguous run of data at its address.
struct FirmwareSegment {
    quint32 addr = 0;
    QByteArray data;
    quint64 end() const { return quint64(addr) + quint64(data.size()); }
};
using FirmwareSegments = QVector<FirmwareSegment>;

class FirmwareFormats
{
    Q_DECLARE_TR_FUNCTIONS(FirmwareFormats)

public:
    // The format of a file from its first bytes (ELF magic, an S record, a ':' record),
    // else from its extension in any case; Unknown when neither tells.
    static FirmwareFormat detect(const QByteArray &head, const QString &path);
    // The format an output file's extension names (any case); Unknown for others.
    static FirmwareFormat fromExtension(const QString &path);
    static QString name(FirmwareFormat f);
    // The file dialogs' filter of every firmware file.
    static QString dialogFilter();

    // The runs of a file (holes not filled), ascending and not overlapping. A binary file
    // is one run at binAddr; HEX and S-record files are read from path as they stream
    // (file is not used for them). False and *why (naming the line or offset) when
    // unreadable.
    static bool read(const QString &path, const QByteArray &file, FirmwareFormat f, quint32 binAddr,
                     qint64 maxBytes, FirmwareSegments *out, QString *why);
    // An S-record file read block by block (its text is never held whole; maxBytes bounds
    // the data), with the programmer's CRC-32 (reflected 0xEDB88320, start 0) and the
    // standard CRC-32 of the text taken on the way when asked.
    static bool readSRecordFile(const QString &path, qint64 maxBytes, FirmwareSegments *out,
                                QString *why, quint32 *fileCrc = nullptr,
                                quint32 *standardCrc = nullptr);
    // A 32-bit little-endian executable: the file data of its PT_LOAD segments at their
    // physical addresses, limited to the allocated sections they hold (what a conversion to
    // a binary image takes).
    static bool readElf(const QByteArray &file, qint64 maxBytes, FirmwareSegments *out,
                        QString *why);

    // The file's text or bytes in format f (HEX and S-records with CR LF); empty with *why
    // when the data cannot be written in it.
    static bool write(FirmwareFormat f, const FirmwareSegments &segs, QByteArray *out,
                      QString *why);

    // The runs written to path atomically as S-records (as write() gives them), formatted
    // block by block as the file is written. False and *why (translated) on failure.
    static bool saveSRecordFile(const QString &path, const FirmwareSegments &segs, QString *why);

    // The first address and the end of the data; (0, 0) without data.
    static quint64 lowest(const FirmwareSegments &segs);
    static quint64 end(const FirmwareSegments &segs);
    // The bytes from lowest() to end(), holes 0xFF; false when the span is above maxBytes.
    static bool flatten(const FirmwareSegments &segs, qint64 maxBytes, QByteArray *bytes);
    // The data in [from, to) as runs.
    static FirmwareSegments clip(const FirmwareSegments &segs, quint64 from, quint64 to);
    // Sorts the runs, joins adjacent ones; false with the first overlapping address.
    static bool normalise(FirmwareSegments *segs, quint64 *overlapAt = nullptr);
};

} // namespace zcore
