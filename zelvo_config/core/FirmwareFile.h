#pragma once
// Firmware files without widgets: open an Intel HEX or binary file for a memory bank,
// merge several files into one image, the CRC texts the programmer shows, and save an
// image as HEX or binary.

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QVector>

#include <functional>
#include <optional>

namespace zcore
{

using TextSink = std::function<void(const QString &)>;

struct FirmwareImage {
    QByteArray bytes;    // lowest to highest address, holes 0xFF
    quint32 start = 0;   // address of the first byte
    QByteArray fileData; // the file as read (for the file's CRC)
};

struct MergePart {
    QString path;
    quint32 addr = 0;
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

    // Opens a .hex or .bin file. A HEX file's data must lie in [bankStart, bankEnd) when
    // checkRange; a binary file is placed at bankStart.
    static std::optional<FirmwareImage> open(const QString &path, quint64 bankStart,
                                             quint64 bankEnd, bool checkRange, const TextSink &err);
    // "Failed to load PATH: REASON" (or without the reason when there is none).
    static QString loadFailure(const QString &path, const QString &reason);
    // A HEX file's data lie in [bankStart, bankEnd); the reason is reported otherwise.
    static bool checkRange(const QString &path, quint64 bankStart, quint64 bankEnd,
                           const TextSink &err);
    // The whole file, refused above maxImageBytes().
    static bool fileBytes(const QString &path, QByteArray *bytes, const TextSink &err);
    // Parts in rising address order; the gaps are filled with 0xFF.
    static std::optional<QByteArray> merge(const QVector<MergePart> &parts, const TextSink &err);
    // Written atomically; HEX when asHex, else the bytes as they are.
    static bool save(const QString &path, const QByteArray &bytes, quint32 start, bool asHex,
                     const TextSink &err);
};

} // namespace zcore
