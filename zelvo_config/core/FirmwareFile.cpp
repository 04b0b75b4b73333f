#include "FirmwareFile.h"

#include "Segger/crc32_calc.h"
#include "cbinop/cbin_op.h"
#include "cbinop/hex386v.h"
#include "cbinop/save_stream.h"
#include "zelvo_config_fields.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#ifdef __unix__
#include <unistd.h>
#endif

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

// Reads n bytes of an open file into out by ranges on a few threads at once: most of the
// time of a large read goes to the fresh pages it fills, and the threads take them in
// parallel. False when a range came short (the file changed) or failed.
bool readInParts(QFile &f, qint64 n, QByteArray *out)
{
#ifdef __unix__
    constexpr qint64 kPart = qint64(2) << 20;
    const int parts = int(std::min<qint64>(4, n / kPart));
    const int fd = f.handle();
    if (parts < 2 || fd < 0)
        return false;
    *out = QByteArray(int(n), Qt::Uninitialized);
    char *base = out->data();
    std::atomic<bool> ok{true};
    auto readRange = [&](int k) {
        qint64 at = n * k / parts;
        const qint64 to = n * (k + 1) / parts;
        while (at < to && ok) {
            const ssize_t got = ::pread(fd, base + at, size_t(to - at), off_t(at));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                ok = false;
            else
                at += got;
        }
    };
    std::vector<std::thread> helpers;
    for (int k = 1; k < parts; ++k)
        helpers.emplace_back(readRange, k);
    readRange(0);
    for (std::thread &t : helpers)
        t.join();
    return ok;
#else
    (void)f;
    (void)n;
    (void)out;
    return false;
#endif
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

quint32 FirmwareFile::standardCrc(const QByteArray &data)
{
    return ~CRC32_Calc(data, size_t(data.size()), 0xFFFFFFFFu, kCrcPoly);
}

quint32 FirmwareFile::standardCrc(const FirmwareSegments &segs)
{
    static const QByteArray erased(64 * 1024, char(0xFF));
    quint32 reg = 0xFFFFFFFFu;
    quint64 at = segs.isEmpty() ? 0 : segs.first().addr;
    for (const FirmwareSegment &s : segs) {
        for (quint64 gap = s.addr - at; gap > 0;) {
            const quint64 n = std::min<quint64>(gap, quint64(erased.size()));
            reg = CRC32_Calc(erased, size_t(n), reg, kCrcPoly);
            gap -= n;
        }
        reg = CRC32_Calc(s.data, size_t(s.data.size()), reg, kCrcPoly);
        at = s.end();
    }
    return ~reg;
}

QString FirmwareFile::crcValueText(quint32 value)
{
    return cbin_op::u32_to_hex_str(value, 1);
}

QString FirmwareFile::crcText(const QByteArray &data)
{
    return cbin_op::u32_to_hex_str(crc(data), 1);
}

QString FirmwareFile::dataCrcText(const FirmwareImage &img)
{
    const quint64 lo = FirmwareFormats::lowest(img.segments);
    const quint64 hi = FirmwareFormats::end(img.segments);
    if (img.loadedDataCrc && img.segments.size() == img.loadedRuns && lo == img.loadedLowest &&
        hi == img.loadedEnd && quint64(img.bytes.size()) == hi - lo && img.start == lo)
        return crcValueText(*img.loadedDataCrc);
    return crcText(img.bytes);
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
    // A large file is read by parts at once; a small one, or one that changes meanwhile, as
    // a whole.
    if (readInParts(f, f.size(), bytes))
        return true;
    f.seek(0);
    *bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        say(err, f.errorString());
        return false;
    }
    return true;
}

bool FirmwareFile::mapFile(const QString &path, FirmwareImage *img, const TextSink &err)
{
    auto f = std::make_shared<FileMapping>(path);
    if (f->size() > maxImageBytes()) {
        say(err, tr("%1 is too large to be loaded!").arg(path));
        return false;
    }
    if (!f->open()) {
        say(err, f->errorString());
        return false;
    }
    if (f->data().isEmpty()) // empty, or not a file that maps: read as usual
        return fileBytes(path, &img->fileData, err);
    img->fileData = f->data();
    img->mapping = std::move(f);
    return true;
}

QString FirmwareFile::changedText(const FirmwareImage &img, const QString &path)
{
    return img.mapping && img.mapping->changed() ? map_guard::changedText(path) : QString();
}

QString FirmwareFile::loadFailure(const QString &path, const QString &reason)
{
    return reason.isEmpty() ? tr("Failed to load %1!").arg(path)
                            : tr("Failed to load %1: %2").arg(path, reason);
}

std::optional<FirmwareImage> FirmwareFile::load(const QString &path, quint32 binAddr,
                                                const TextSink &err, bool withFileCrcs,
                                                FileAccess access)
{
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        say(err, tr("Failed to load %1!").arg(path));
        return std::nullopt;
    }
    FirmwareImage img;
    QByteArray head;
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            say(err, f.errorString());
            return std::nullopt;
        }
        head = f.read(256);
    }
    img.format = FirmwareFormats::detect(head, path);
    QString why;
    if (img.format == FirmwareFormat::IntelHex) {
        // One streamed pass: the runs and the file's CRCs, the text never held whole, so
        // the size limit applies to the data, not to the text.
        std::vector<hex386v::HexSegment> runs;
        uint32_t crc = 0, standard = 0, data = 0;
        if (!hex386v::hex386fileSegments(
                path, &runs, &why, quint64(maxImageBytes()), withFileCrcs ? &crc : nullptr,
                withFileCrcs ? &standard : nullptr, withFileCrcs ? &data : nullptr)) {
            // One report names the file and what is wrong with it.
            say(err, loadFailure(path, why));
            return std::nullopt;
        }
        for (hex386v::HexSegment &r : runs)
            img.segments.append(FirmwareSegment{r.addr, std::move(r.data)});
        img.fileCrc = crc;
        img.fileStandardCrc = standard;
        if (withFileCrcs)
            img.loadedDataCrc = data;
    } else if (img.format == FirmwareFormat::SRecord) {
        // The same for S-records: the text streams through the reader and both CRCs.
        uint32_t crc = 0, standard = 0;
        if (!FirmwareFormats::readSRecordFile(path, maxImageBytes(), &img.segments, &why,
                                              withFileCrcs ? &crc : nullptr,
                                              withFileCrcs ? &standard : nullptr)) {
            say(err, loadFailure(path, why));
            return std::nullopt;
        }
        img.fileCrc = crc;
        img.fileStandardCrc = standard;
    } else {
        const bool mapped =
            (img.format == FirmwareFormat::Binary || img.format == FirmwareFormat::Elf) &&
            access == FileAccess::Mapped;
        if (mapped) {
            if (!mapFile(path, &img, err))
                return std::nullopt;
        } else if (!fileBytes(path, &img.fileData, err)) {
            return std::nullopt;
        }
        // Each CRC of the file in one pass over it (below), the runs of an ELF file in
        // place where it is mapped.
        if (!FirmwareFormats::read(path, img.fileData, img.format, binAddr, maxImageBytes(),
                                   &img.segments, &why, img.mapping.get())) {
            say(err, img.format != FirmwareFormat::Unknown ? loadFailure(path, why) : why);
            return std::nullopt;
        }
        if (withFileCrcs) {
            // One pass: the standard CRC follows from the programmer's by arithmetic, and a
            // binary file's data is the file.
            img.fileCrc = crc(img.fileData);
            img.fileStandardCrc =
                ~(img.fileCrc ^ CRC32_Zeros(0xFFFFFFFFu, quint64(img.fileData.size()), kCrcPoly));
            if (img.format == FirmwareFormat::Binary)
                img.loadedDataCrc = img.fileCrc;
        }
        if (img.mapping && img.mapping->changed()) {
            say(err, loadFailure(path, map_guard::changedText()));
            return std::nullopt;
        }
    }
    img.start = img.segments.isEmpty() ? binAddr : img.segments.first().addr;
    if (img.loadedDataCrc) {
        img.loadedRuns = img.segments.size();
        img.loadedLowest = FirmwareFormats::lowest(img.segments);
        img.loadedEnd = FirmwareFormats::end(img.segments);
    }
    return img;
}

bool FirmwareFile::flatten(FirmwareImage *img, const TextSink &err)
{
    if (!FirmwareFormats::flatten(img->segments, maxImageBytes(), &img->bytes)) {
        say(err,
            tr("The data spans %1 bytes from 0x%2 to 0x%3, too large for one image.")
                .arg(FirmwareFormats::end(img->segments) - FirmwareFormats::lowest(img->segments))
                .arg(hex8(FirmwareFormats::lowest(img->segments)),
                     hex8(FirmwareFormats::end(img->segments))));
        return false;
    }
    if (!img->segments.isEmpty())
        img->start = img->segments.first().addr;
    return true;
}

std::optional<FirmwareImage> FirmwareFile::open(const QString &path, quint64 bankStart,
                                                quint64 bankEnd, bool checkRange,
                                                const TextSink &err, bool withFileCrcs)
{
    auto img = load(path, quint32(bankStart), err, withFileCrcs);
    if (!img)
        return std::nullopt;
    if (checkRange && !inBank(*img, bankStart, bankEnd, err))
        return std::nullopt;
    if (!flatten(&*img, err))
        return std::nullopt;
    return img;
}

bool FirmwareFile::inBank(const FirmwareImage &img, quint64 bankStart, quint64 bankEnd,
                          const TextSink &err)
{
    if (img.format == FirmwareFormat::Binary || img.segments.isEmpty())
        return true;
    const quint64 lo = FirmwareFormats::lowest(img.segments);
    const quint64 hi = FirmwareFormats::end(img.segments);
    if (lo < bankStart || hi > bankEnd) {
        say(err, rangeText(bankStart, bankEnd, lo, hi));
        return false;
    }
    return true;
}

QString FirmwareFile::rangeText(quint64 bankStart, quint64 bankEnd, quint64 lowest, quint64 end)
{
    return tr("The start and end addresses of the data in the hex file are incorrect. "
              "<br>The allowed address range is [0x%1, 0x%2],<br>but the actual data "
              "address range is [0x%3, 0x%4]!")
        .arg(hex8(bankStart), hex8(bankEnd), hex8(lowest), hex8(end));
}

bool FirmwareFile::checkRange(const QString &path, quint64 bankStart, quint64 bankEnd,
                              const TextSink &err)
{
    QString reason;
    const hex386v::CheckResult r =
        hex386v::checkHex386File(path, bankStart, bankEnd, 0, 0, &reason);
    if (r.code == -1 || r.code == -2) {
        say(err, rangeText(bankStart, bankEnd, r.lowest, r.end));
        return false;
    }
    if (r.code < 0) {
        // An unreadable or malformed file cannot be in range.
        say(err, reason.isEmpty() ? tr("Failed to load %1!").arg(path) : reason);
        return false;
    }
    return true;
}

std::optional<FirmwareSegments> FirmwareFile::mergeAtAddresses(const QVector<MergePart> &parts,
                                                               const TextSink &err)
{
    if (parts.size() < 2) {
        say(err, tr("Please load at least two firmware!"));
        return std::nullopt;
    }
    struct Placed {
        quint64 from, to;
        int part;
    };
    QVector<Placed> placed;
    FirmwareSegments all;
    qint64 total = 0;
    for (int i = 0; i < parts.size(); ++i) {
        const MergePart &p = parts[i];
        auto img = load(p.path, p.addr, err);
        if (!img)
            return std::nullopt;
        if ((img->format == FirmwareFormat::Binary) != p.hasAddr) {
            say(err, img->format == FirmwareFormat::Binary
                         ? tr("%1 is a binary file: give the address it goes to.").arg(p.path)
                         : tr("%1 holds its own addresses: it is not placed at an address "
                              "(an offset moves it).")
                               .arg(p.path));
            return std::nullopt;
        }
        for (FirmwareSegment &s : img->segments) {
            const qint64 at = qint64(s.addr) + p.offset;
            if (at < 0 || quint64(at) + quint64(s.data.size()) > 0x100000000ull) {
                say(err, tr("%1 moved by %2 lies outside the 32-bit address space.")
                             .arg(p.path)
                             .arg(p.offset));
                return std::nullopt;
            }
            s.addr = quint32(at);
            total += s.data.size();
            if (total > maxImageBytes()) {
                say(err, tr("The merged firmware is too large!"));
                return std::nullopt;
            }
            placed.append({s.addr, s.end(), i});
            all.append(std::move(s));
        }
    }
    std::sort(placed.begin(), placed.end(),
              [](const Placed &a, const Placed &b) { return a.from < b.from; });
    // The run reaching furthest so far overlaps the next one when it reaches past its start
    // (runs of one file never overlap each other).
    int far = 0;
    for (int k = 1; k < placed.size(); ++k) {
        if (placed[far].to > placed[k].from) {
            const quint64 to = std::min(placed[far].to, placed[k].to);
            say(err, tr("%1 and %2 overlap at [0x%3, 0x%4).")
                         .arg(parts[placed[far].part].path, parts[placed[k].part].path,
                              hex8(placed[k].from), hex8(to)));
            return std::nullopt;
        }
        if (placed[k].to > placed[far].to)
            far = k;
    }
    FirmwareFormats::normalise(&all);
    return all;
}

bool FirmwareFile::save(const QString &path, const FirmwareSegments &segs, FirmwareFormat f,
                        const TextSink &err)
{
    // One run as HEX or binary (the usual image): written as it is formatted, without the
    // whole text or a copy of the bytes in memory.
    if (segs.size() == 1 && (f == FirmwareFormat::IntelHex || f == FirmwareFormat::Binary))
        return save(path, segs.first().data, segs.first().addr, f == FirmwareFormat::IntelHex, err);
    QString why;
    // Several runs as binary: each written from where it lies, the holes between them
    // filled with 0xFF as they go, without the image flattened in memory first.
    const auto apart = [&segs] {
        for (int i = 1; i < segs.size(); ++i)
            if (segs[i].addr < segs[i - 1].end())
                return false;
        return true;
    };
    if (f == FirmwareFormat::Binary && segs.size() > 1 && apart() &&
        FirmwareFormats::end(segs) - FirmwareFormats::lowest(segs) <=
            quint64(hex386v::kMaxImageSpan))
        return saveRuns(path, segs, err);
    // S-records are written as they are formatted, too.
    if (f == FirmwareFormat::SRecord) {
        if (!FirmwareFormats::saveSRecordFile(path, segs, &why)) {
            say(err, tr("Failed to save %1: %2").arg(path, why));
            return false;
        }
        return true;
    }
    QByteArray bytes;
    if (!FirmwareFormats::write(f, segs, &bytes, &why)) {
        say(err, tr("Failed to save %1: %2").arg(path, why));
        return false;
    }
    return saveBytes(path, bytes, err);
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
    return saveBytes(path, bytes, err);
}

bool FirmwareFile::saveRuns(const QString &path, const FirmwareSegments &segs, const TextSink &err)
{
    static const QByteArray erased(64 * 1024, char(0xFF));
    save_stream::SaveStream f(path);
    bool ok = f.open();
    quint64 at = segs.first().addr;
    for (const FirmwareSegment &s : segs) {
        for (quint64 gap = s.addr - at; ok && gap > 0;) {
            const quint64 n = std::min<quint64>(gap, quint64(erased.size()));
            ok = f.write(erased.constData(), size_t(n));
            gap -= n;
        }
        ok = ok && f.write(s.data.constData(), size_t(s.data.size()));
        at = s.end();
    }
    if (!ok || !f.commit()) {
        f.cancel();
        say(err, tr("Failed to save %1: %2").arg(path, f.errorString()));
        return false;
    }
    return true;
}

bool FirmwareFile::saveBytes(const QString &path, const QByteArray &bytes, const TextSink &err)
{
    save_stream::SaveStream f(path);
    if (!f.open() || !f.write(bytes.constData(), size_t(bytes.size())) || !f.commit()) {
        f.cancel();
        say(err, tr("Failed to save %1: %2").arg(path, f.errorString()));
        return false;
    }
    return true;
}

} // namespace zcore
