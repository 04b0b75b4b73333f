#include "FirmwareFile.h"

#include "Segger/crc32_calc.h"
#include "cbinop/cbin_op.h"
#include "cbinop/hex386v.h"
#include "zelvo_config_fields.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace zcore
{
namespace
{
constexpr uint32_t kCrcPoly = 0xEDB88320u;

using zelvo_fields::hex8;

void say(const TextSink &sink, const QString &t)
{
    if (sink)
        sink(t);
}
} // namespace

qint64 FirmwareFile::maxImageBytes()
{
    return qint64(hex386v::kMaxImageSpan);
}

quint32 FirmwareFile::crc(const QByteArray &data)
{
    return CRC32_Calc(data, size_t(data.size()), 0, kCrcPoly);
}

QString FirmwareFile::crcText(const QByteArray &data)
{
    return cbin_op::u32_to_hex_str(crc(data), 1);
}

bool FirmwareFile::fileBytes(const QString &path, QByteArray *bytes, const TextSink &err)
{
    QFile f(path);
    if (f.size() > maxImageBytes()) {
        say(err, tr("%1 is too large to be loaded!").arg(path));
        return false;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        say(err, f.errorString());
        return false;
    }
    *bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        say(err, f.errorString());
        return false;
    }
    return true;
}

QString FirmwareFile::loadFailure(const QString &path, const QString &reason)
{
    // One report names the file and what is wrong with it.
    return reason.isEmpty() ? tr("Failed to load %1!").arg(path)
                            : tr("Failed to load %1: %2").arg(path, reason);
}

std::optional<FirmwareImage> FirmwareFile::open(const QString &path, quint64 bankStart,
                                                quint64 bankEnd, bool checkRange,
                                                const TextSink &err)
{
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        say(err, tr("Failed to load %1!").arg(path));
        return std::nullopt;
    }
    const QString kind = path.right(3);
    if (kind != QLatin1String("hex") && kind != QLatin1String("bin")) {
        say(err, tr("Format error! Please open hex file or bin file!"));
        return std::nullopt;
    }
    FirmwareImage img;
    if (kind == QLatin1String("bin")) {
        if (!fileBytes(path, &img.bytes, err))
            return std::nullopt;
        img.fileData = img.bytes;
        img.start = quint32(bankStart);
        return img;
    }
    if (checkRange && !FirmwareFile::checkRange(path, bankStart, bankEnd, err))
        return std::nullopt;
    if (!fileBytes(path, &img.fileData, err))
        return std::nullopt;
    QString reason;
    const std::pair<int, hex386v::ParsedHex> parsed = hex386v::hex386file_prase(path, &reason);
    if (parsed.first != 1) {
        say(err, loadFailure(path, reason));
        return std::nullopt;
    }
    img.bytes = parsed.second.content;
    img.start = parsed.second.start_addr;
    return img;
}

bool FirmwareFile::checkRange(const QString &path, quint64 bankStart, quint64 bankEnd,
                              const TextSink &err)
{
    QString reason;
    const hex386v::CheckResult r =
        hex386v::checkHex386File(path, bankStart, bankEnd, 0, 0, &reason);
    if (r.code == -1 || r.code == -2) {
        say(err, tr("The start and end addresses of the data in the hex file are incorrect. "
                    "<br>The allowed address range is [0x%1, 0x%2],<br>but the actual data "
                    "address range is [0x%3, 0x%4]!")
                     .arg(hex8(bankStart), hex8(bankEnd), hex8(r.lowest), hex8(r.end)));
        return false;
    }
    if (r.code < 0) {
        // An unreadable or malformed file cannot be in range.
        say(err, reason.isEmpty() ? tr("Failed to load %1!").arg(path) : reason);
        return false;
    }
    return true;
}

std::optional<QByteArray> FirmwareFile::merge(const QVector<MergePart> &parts, const TextSink &err)
{
    if (parts.size() < 2) {
        say(err, tr("Please load at least two firmware!"));
        return std::nullopt;
    }
    auto content = [&err](const QString &p, QByteArray *out) {
        if (!QFileInfo(p).isFile()) {
            say(err, tr("Failed to load %1!").arg(p));
            return false;
        }
        if (p.endsWith(QLatin1String(".hex"), Qt::CaseInsensitive)) {
            QString reason;
            const std::pair<int, hex386v::ParsedHex> parsed = hex386v::hex386file_prase(p, &reason);
            if (parsed.first != 1) {
                say(err, loadFailure(p, reason));
                return false;
            }
            *out = parsed.second.content;
            return true;
        }
        return fileBytes(p, out, err);
    };
    QByteArray image;
    if (!content(parts[0].path, &image))
        return std::nullopt;
    for (int i = 1; i < parts.size(); ++i) {
        const quint64 end = quint64(parts[0].addr) + quint64(image.size());
        if (end > parts[i].addr) {
            say(err, tr("The start address of firmware %1 is less than the end address of "
                        "firmware %2!")
                         .arg(i + 1)
                         .arg(i));
            return std::nullopt;
        }
        QByteArray part;
        if (!content(parts[i].path, &part))
            return std::nullopt;
        const quint64 gap = parts[i].addr - end;
        if (qint64(image.size()) + qint64(gap) + part.size() > maxImageBytes()) {
            say(err, tr("The merged firmware is too large!"));
            return std::nullopt;
        }
        image.append(QByteArray(int(gap), char(0xFF)));
        image.append(part);
    }
    return image;
}

bool FirmwareFile::save(const QString &path, const QByteArray &bytes, quint32 start, bool asHex,
                        const TextSink &err)
{
    if (asHex) {
        QString reason;
        if (!hex386v::saveHex386File(path, bytes, start, &reason)) {
            say(err, tr("Failed to save %1: %2").arg(path, reason));
            return false;
        }
        return true;
    }
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        say(err, tr("Failed to save %1: %2").arg(path, f.errorString()));
        return false;
    }
    return true;
}

} // namespace zcore
