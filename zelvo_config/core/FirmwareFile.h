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
    quint32 fileCrc = 0; // CRC-32 of the file as read (when asked for)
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
    static QString crcValueText(quint32 crc);

    // Opens a .hex or .bin file. A HEX file's data must lie in [bankStart, bankEnd) when
    // checkRange; a binary file is placed at bankStart. The file is read once; with
    // withFileCrc its CRC is taken on the way.
    static std::optional<FirmwareImage> open(const QString &path, quint64 bankStart,
                                             quint64 bankEnd, bool checkRange, const TextSink &err,
                                             bool withFileCrc = true);
    // A HEX file's data lie in [bankStart, bankEnd); the reason is reported otherwise.
    static bool checkRange(const QString &path, quint64 bankStart, quint64 bankEnd,
                           const TextSink &err);
    // The whole file, refused above maxImageBytes() (a binary file is its image).
    static bool fileBytes(const QString &path, QByteArray *bytes, const TextSink &err);
    // Parts in rising address order; the gaps are filled with 0xFF.
    static std::optional<QByteArray> merge(const QVector<MergePart> &parts, const TextSink &err);
    // Written atomically; HEX when asHex, else the bytes as they are.
    static bool save(const QString &path, const QByteArray &bytes, quint32 start, bool asHex,
                     const TextSink &err);

private:
    // The HEX branch of open: one streamed pass over the text.
    static bool openHex(const QString &path, quint64 bankStart, quint64 bankEnd, bool checkRange,
                        bool withFileCrc, FirmwareImage *img, const TextSink &err);
    static void sayRange(const TextSink &err, quint64 bankStart, quint64 bankEnd, quint64 lowest,
                         quint64 end);
};

} // namespace zcore
