#include "FirmwareFormats.h"

#include "zelvo_config_fields.h"

#include "ElfParse/ElfParser.h"
#include "Segger/crc32_calc.h"
#include "cbinop/byte_array_storage.h"
#include "cbinop/hex386v.h"
#include "cbinop/ihex_reader.h"
#include "cbinop/save_stream.h"
#include "cbinop/srec_reader.h"
#include "cbinop/text_stream.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <limits>

namespace zcore
{
namespace
{

QString hex8(quint64 v)
{
    return QStringLiteral("0x") + zelvo_fields::hex8(v);
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The first line of the text holds a record: the lead character(s), then at least
// minDigits hex digits up to the line end.
bool firstLineIsRecord(const QByteArray &head, bool srec)
{
    int i = 0;
    // A byte order mark or blank lines before the first record.
    if (head.startsWith("\xEF\xBB\xBF"))
        i = 3;
    while (i < head.size() && (head[i] == '\r' || head[i] == '\n' || head[i] == ' '))
        ++i;
    if (srec) {
        if (i + 1 >= head.size() || head[i] != 'S' || head[i + 1] < '0' || head[i + 1] > '9')
            return false;
        i += 2;
    } else {
        if (i >= head.size() || head[i] != ':')
            return false;
        ++i;
    }
    int digits = 0;
    while (i < head.size() && isHexDigit(head[i])) {
        ++i;
        ++digits;
    }
    const bool lineEnds = i == head.size() || head[i] == '\r' || head[i] == '\n';
    return digits >= 8 && lineEnds;
}

constexpr quint32 kPtLoad = 1;
constexpr uint32_t kCrcPolynomial = 0xEDB88320u;
constexpr quint32 kShtNobits = 8;
constexpr quint64 kShfAlloc = 2;

} // namespace

FirmwareFormat FirmwareFormats::detect(const QByteArray &head, const QString &path)
{
    if (head.startsWith("\x7F"
                        "ELF"))
        return FirmwareFormat::Elf;
    if (firstLineIsRecord(head, true))
        return FirmwareFormat::SRecord;
    if (firstLineIsRecord(head, false))
        return FirmwareFormat::IntelHex;
    return fromExtension(path);
}

FirmwareFormat FirmwareFormats::fromExtension(const QString &path)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("hex") || ext == QLatin1String("ihex") || ext == QLatin1String("ihx"))
        return FirmwareFormat::IntelHex;
    static const char *const srec[] = {"srec", "s19", "s28", "s37", "mot", "s", "sx", "mhx"};
    for (const char *e : srec)
        if (ext == QLatin1String(e))
            return FirmwareFormat::SRecord;
    if (ext == QLatin1String("elf") || ext == QLatin1String("axf") || ext == QLatin1String("out"))
        return FirmwareFormat::Elf;
    if (ext == QLatin1String("bin"))
        return FirmwareFormat::Binary;
    return FirmwareFormat::Unknown;
}

QString FirmwareFormats::name(FirmwareFormat f)
{
    switch (f) {
    case FirmwareFormat::IntelHex:
        return QStringLiteral("Intel HEX");
    case FirmwareFormat::SRecord:
        return QStringLiteral("S-record");
    case FirmwareFormat::Elf:
        return QStringLiteral("ELF");
    case FirmwareFormat::Binary:
        return QStringLiteral("binary");
    case FirmwareFormat::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

QString FirmwareFormats::dialogFilter()
{
    return tr("Firmware (*.hex *.bin *.elf *.axf *.out *.srec *.s19 *.s28 *.s37 *.mot);;"
              "All files (*)");
}

bool FirmwareFormats::read(const QString &path, const QByteArray &file, FirmwareFormat f,
                           quint32 binAddr, qint64 maxBytes, FirmwareSegments *out, QString *why)
{
    out->clear();
    switch (f) {
    case FirmwareFormat::Elf:
        return readElf(file, maxBytes, out, why);
    case FirmwareFormat::SRecord:
        return readSRecordFile(path, maxBytes, out, why);
    case FirmwareFormat::IntelHex: {
        std::vector<hex386v::HexSegment> segs;
        if (!hex386v::hex386fileSegments(path, &segs, why, quint64(maxBytes)))
            return false;
        for (hex386v::HexSegment &s : segs)
            out->append({s.addr, std::move(s.data)});
        return true;
    }
    case FirmwareFormat::Binary:
        if (quint64(binAddr) + quint64(file.size()) > 0x100000000ull) {
            *why = tr("%1 does not fit below address 0xFFFFFFFF at %2.").arg(path, hex8(binAddr));
            return false;
        }
        if (!file.isEmpty())
            out->append({binAddr, file});
        return true;
    case FirmwareFormat::Unknown:
        break;
    }
    *why = tr("Format error! Please open an ELF, S-record, hex or bin file!");
    return false;
}

namespace
{

QString sRecordFailure(const srec::Reader &r)
{
    switch (r.error()) {
    case srec::Error::Overlap:
        return FirmwareFormats::tr("S-record file: data given twice at address %1.")
            .arg(hex8(r.errorAddress()));
    case srec::Error::BadChecksum:
        return FirmwareFormats::tr("S-record file, line %1: checksum error.").arg(r.errorLine());
    case srec::Error::TooLarge:
        return FirmwareFormats::tr("S-record file, line %1: the data is too large for one image.")
            .arg(r.errorLine());
    default:
        return FirmwareFormats::tr("S-record file, line %1: malformed record (%2).")
            .arg(r.errorLine())
            .arg(QString::fromStdString(r.errorText()));
    }
}

// The runs as the S-record writer takes them (pointing into segs).
std::vector<srec::Span> sRecordSpans(const FirmwareSegments &segs)
{
    std::vector<srec::Span> spans;
    spans.reserve(size_t(segs.size()));
    for (const FirmwareSegment &s : segs)
        spans.push_back(
            {s.addr, reinterpret_cast<const uint8_t *>(s.data.constData()), size_t(s.data.size())});
    return spans;
}

// The runs of a finished reader whose data lies in storage. In address order the storage
// starts with the first run: the others are copied out, last first, and the storage is cut
// to the first, so that the image is never held twice whole.
void takeSRecordRuns(const srec::Reader &r, hex386v::ByteArrayStorage &storage,
                     FirmwareSegments *out)
{
    const std::vector<srec::Run> &runs = r.runs();
    out->clear();
    out->resize(int(runs.size()));
    const bool inPlace = r.inAddressOrder();
    for (size_t i = runs.size(); i-- > (inPlace ? 1 : 0);) {
        FirmwareSegment &s = (*out)[int(i)];
        s.addr = quint32(runs[i].first);
        s.data = QByteArray(int(runs[i].end - runs[i].first), Qt::Uninitialized);
        r.fill(runs[i].first, runs[i].end, reinterpret_cast<uint8_t *>(s.data.data()));
    }
    if (inPlace && !runs.empty()) {
        storage.bytes.resize(int(runs[0].end - runs[0].first));
        storage.bytes.squeeze();
        (*out)[0] = {quint32(runs[0].first), std::move(storage.bytes)};
    }
}

} // namespace

bool FirmwareFormats::readSRecordFile(const QString &path, qint64 maxBytes, FirmwareSegments *out,
                                      QString *why, quint32 *fileCrc, quint32 *standardCrc)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        *why = f.errorString();
        return false;
    }
    hex386v::ByteArrayStorage storage;
    srec::Reader r;
    // A data record's text is at least twice its data bytes.
    r.begin(size_t(maxBytes), &storage, size_t(std::max<qint64>(f.size(), 0)) / 2);
    // One CRC pass over the text: the standard CRC follows from the programmer's.
    const bool crcs = fileCrc || standardCrc;
    quint32 crc = 0;
    quint64 total = 0;
    const textstream::Read read = textstream::feedFile(
        f,
        [&](const char *text, size_t n, bool last, size_t &used) {
            return r.feed(text, n, last, used);
        },
        [&](const char *text, size_t n) {
            if (crcs)
                crc = CRC32_Calc(reinterpret_cast<const uint8_t *>(text), n, crc, kCrcPolynomial);
            total += n;
        },
        why);
    if (read != textstream::Read::Done) {
        if (read == textstream::Read::Refused)
            *why = sRecordFailure(r);
        return false;
    }
    if (!r.finish()) {
        *why = sRecordFailure(r);
        return false;
    }
    takeSRecordRuns(r, storage, out);
    if (fileCrc)
        *fileCrc = crc;
    if (standardCrc)
        *standardCrc = ~(crc ^ CRC32_Zeros(0xFFFFFFFFu, total, kCrcPolynomial));
    return true;
}

bool FirmwareFormats::readElf(const QByteArray &file, qint64 maxBytes, FirmwareSegments *out,
                              QString *why)
{
    out->clear();
    if (file.size() < 52 || !file.startsWith("\x7F"
                                             "ELF")) {
        *why = tr("ELF file, offset 0: not an ELF file header.");
        return false;
    }
    if (file[4] != 1) {
        *why = tr("ELF file, offset 4: only 32-bit ELF files are taken.");
        return false;
    }
    if (file[5] != 1) {
        *why = tr("ELF file, offset 5: only little-endian ELF files are taken.");
        return false;
    }
    ElfParser p;
    if (!p.parseElfData(file)) {
        // Name the table that does not fit, else the header.
        auto u16 = [&file](int o) {
            return quint64(quint8(file[o])) | quint64(quint8(file[o + 1])) << 8;
        };
        auto u32 = [&](int o) { return u16(o) | u16(o + 2) << 16; };
        quint64 at = 0;
        if (u32(28) + u16(42) * u16(44) > quint64(file.size()))
            at = u32(28);
        else if (u32(32) + u16(46) * u16(48) > quint64(file.size()))
            at = u32(32);
        *why = tr("ELF file, offset %1: the headers are damaged or lie outside the file.")
                   .arg(hex8(at));
        return false;
    }
    if (p.elfHeader.e_type != 2) {
        *why = tr("ELF file, offset 16: not an executable (type %1).").arg(p.elfHeader.e_type);
        return false;
    }
    struct Piece {
        quint64 addr, offset, len;
    };
    QVector<Piece> pieces;
    qint64 total = 0;
    for (int i = 0; i < p.ProgramHeaderTable.size(); ++i) {
        const ElfProgramHeader &ph = p.ProgramHeaderTable[i];
        if (ph.p_type != kPtLoad || ph.p_filesz == 0)
            continue;
        const quint64 phOff = p.elfHeader.e_phoff + quint64(i) * p.elfHeader.e_phentsize;
        if (ph.p_offset + ph.p_filesz > quint64(file.size())) {
            *why = tr("ELF file, offset %1: program header %2 names data beyond the end of "
                      "the file.")
                       .arg(hex8(phOff))
                       .arg(i);
            return false;
        }
        if (ph.p_paddr + ph.p_filesz > 0x100000000ull) {
            *why = tr("ELF file, offset %1: program header %2 places data beyond address "
                      "0xFFFFFFFF.")
                       .arg(hex8(phOff))
                       .arg(i);
            return false;
        }
        // The part of the segment the allocated sections with contents cover (a segment
        // may also hold the file's own headers, which are not firmware).
        quint64 from = ph.p_offset + ph.p_filesz, to = ph.p_offset;
        bool anySection = false;
        for (const ElfSectionHeader &sh : p.sectionHeaderTable) {
            if (!(sh.sh_flags & kShfAlloc) || sh.sh_type == kShtNobits || sh.sh_size == 0 ||
                sh.sh_type == 0)
                continue;
            if (sh.sh_offset < ph.p_offset || sh.sh_offset + sh.sh_size > ph.p_offset + ph.p_filesz)
                continue;
            anySection = true;
            from = std::min(from, sh.sh_offset);
            to = std::max(to, sh.sh_offset + sh.sh_size);
        }
        if (!anySection) {
            if (!p.sectionHeaderTable.isEmpty())
                continue; // only headers or padding
            from = ph.p_offset;
            to = ph.p_offset + ph.p_filesz;
        }
        total += qint64(to - from);
        if (total > maxBytes) {
            *why = tr("ELF file: the data is too large for one image.");
            return false;
        }
        pieces.append({ph.p_paddr + (from - ph.p_offset), from, to - from});
    }
    // In address order; the pieces that follow each other are copied into one run of
    // their whole size (the code and the initialised data loaded after it).
    std::sort(pieces.begin(), pieces.end(),
              [](const Piece &a, const Piece &b) { return a.addr < b.addr; });
    for (int i = 0; i < pieces.size();) {
        int j = i + 1;
        quint64 runEnd = pieces[i].addr + pieces[i].len;
        for (; j < pieces.size() && pieces[j].addr <= runEnd; ++j) {
            if (pieces[j].addr < runEnd) {
                *why = tr("ELF file: two loadable segments overlap at address %1.")
                           .arg(hex8(pieces[j].addr));
                out->clear();
                return false;
            }
            runEnd += pieces[j].len;
        }
        FirmwareSegment run;
        run.addr = quint32(pieces[i].addr);
        run.data = QByteArray(int(runEnd - pieces[i].addr), Qt::Uninitialized);
        for (int k = i; k < j; ++k)
            std::memcpy(run.data.data() + (pieces[k].addr - pieces[i].addr),
                        file.constData() + pieces[k].offset, size_t(pieces[k].len));
        out->append(std::move(run));
        i = j;
    }
    return true;
}

bool FirmwareFormats::write(FirmwareFormat f, const FirmwareSegments &segs, QByteArray *out,
                            QString *why)
{
    out->clear();
    switch (f) {
    case FirmwareFormat::Binary: {
        if (!flatten(segs, qint64(hex386v::kMaxImageSpan), out)) {
            *why = tr("The data spans more than %1 bytes, too large for a binary file.")
                       .arg(hex386v::kMaxImageSpan);
            return false;
        }
        return true;
    }
    case FirmwareFormat::SRecord: {
        std::string text;
        if (!srec::writeSrec(sRecordSpans(segs), "\r\n", text)) {
            *why = tr("The data runs past address 0xFFFFFFFF.");
            return false;
        }
        *out = QByteArray(text.data(), int(text.size()));
        return true;
    }
    case FirmwareFormat::IntelHex: {
        // One file of the runs, each with its own address records, one end record.
        static const char kEof[] = ":00000001FF\r\n";
        std::string text;
        for (const FirmwareSegment &s : segs) {
            if (!ihex::writeHex386(reinterpret_cast<const uint8_t *>(s.data.constData()),
                                   size_t(s.data.size()), s.addr, "\r\n", text)) {
                *why = tr("The data runs past address 0xFFFFFFFF.");
                return false;
            }
            text.resize(text.size() - (sizeof kEof - 1));
        }
        text.append(kEof);
        *out = QByteArray(text.data(), int(text.size()));
        return true;
    }
    case FirmwareFormat::Elf:
    case FirmwareFormat::Unknown:
        break;
    }
    *why = tr("Firmware is written as .hex, .srec (.s19, .s28, .s37, .mot) or .bin.");
    return false;
}

bool FirmwareFormats::saveSRecordFile(const QString &path, const FirmwareSegments &segs,
                                      QString *why)
{
    const std::vector<srec::Span> spans = sRecordSpans(segs);
    if (!srec::fitsAddressSpace(spans)) {
        *why = tr("The data runs past address 0xFFFFFFFF.");
        return false;
    }
    // The records are formatted straight into the save's buffer.
    save_stream::SaveStream f(path);
    if (!f.open() ||
        !srec::writeSrecInto(
            spans, "\r\n", [&](size_t n) { return f.room(n); },
            [&](size_t k) { return f.wrote(k); }) ||
        !f.commit()) {
        f.cancel();
        *why = f.errorString();
        return false;
    }
    return true;
}

quint64 FirmwareFormats::lowest(const FirmwareSegments &segs)
{
    return segs.isEmpty() ? 0 : segs.first().addr;
}

quint64 FirmwareFormats::end(const FirmwareSegments &segs)
{
    return segs.isEmpty() ? 0 : segs.last().end();
}

bool FirmwareFormats::flatten(const FirmwareSegments &segs, qint64 maxBytes, QByteArray *bytes)
{
    bytes->clear();
    if (segs.isEmpty())
        return true;
    if (segs.size() == 1) {
        *bytes = segs.first().data;
        return true;
    }
    const quint64 base = lowest(segs), span = end(segs) - base;
    if (span > quint64(maxBytes))
        return false;
    *bytes = QByteArray(int(span), char(0xFF));
    for (const FirmwareSegment &s : segs)
        std::memcpy(bytes->data() + (s.addr - base), s.data.constData(), size_t(s.data.size()));
    return true;
}

FirmwareSegments FirmwareFormats::clip(const FirmwareSegments &segs, quint64 from, quint64 to)
{
    FirmwareSegments out;
    for (const FirmwareSegment &s : segs) {
        const quint64 a = std::max<quint64>(s.addr, from), e = std::min(s.end(), to);
        if (a < e)
            out.append({quint32(a), s.data.mid(int(a - s.addr), int(e - a))});
    }
    return out;
}

bool FirmwareFormats::normalise(FirmwareSegments *segs, quint64 *overlapAt)
{
    std::stable_sort(
        segs->begin(), segs->end(),
        [](const FirmwareSegment &a, const FirmwareSegment &b) { return a.addr < b.addr; });
    FirmwareSegments joined;
    joined.reserve(segs->size());
    for (int i = 0; i < segs->size(); ++i) {
        FirmwareSegment &s = (*segs)[i];
        if (s.data.isEmpty())
            continue;
        if (!joined.isEmpty() && joined.last().end() > s.addr) {
            if (overlapAt)
                *overlapAt = s.addr;
            return false;
        }
        if (!joined.isEmpty() && joined.last().end() == s.addr) {
            joined.last().data.append(s.data);
            continue;
        }
        // A run that the next ones continue is given its whole size at once.
        qint64 runEnd = qint64(s.end());
        for (int j = i + 1; j < segs->size() && (*segs)[j].addr == quint64(runEnd); ++j)
            runEnd += (*segs)[j].data.size();
        if (runEnd > qint64(s.end()) && runEnd - s.addr <= std::numeric_limits<int>::max())
            s.data.reserve(int(runEnd - s.addr));
        joined.append(std::move(s));
    }
    *segs = std::move(joined);
    return true;
}

} // namespace zcore
