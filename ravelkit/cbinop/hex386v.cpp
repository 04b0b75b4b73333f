#include "cbinop/hex386v.h"

#include "Segger/crc32_calc.h"
#include "cbinop/binop.h"
#include "cbinop/byte_array_storage.h"
#include "cbinop/ihex_reader.h"
#include "cbinop/save_stream.h"
#include "cbinop/text_stream.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace hex386v
{

namespace
{

bool readAll(const QString &path, QByteArray &out, QString *reason)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (reason)
            *reason = QCoreApplication::translate("hex386v", "Cannot open %1: %2")
                          .arg(path, f.errorString());
        return false;
    }
    out = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        if (reason)
            *reason = QCoreApplication::translate("hex386v", "Cannot read %1: %2")
                          .arg(path, f.errorString());
        return false;
    }
    return true;
}

QString describe(const ihex::Image &img)
{
    QString what;
    switch (img.error()) {
    case ihex::Error::None:
        return QString();
    case ihex::Error::NoColon:
        what = QCoreApplication::translate("hex386v", "the record does not start with ':'");
        break;
    case ihex::Error::OddDigits:
        what = QCoreApplication::translate("hex386v", "the record has an odd number of hex digits");
        break;
    case ihex::Error::BadDigit:
        what = QCoreApplication::translate("hex386v",
                                           "the record holds a character that is not a hex digit");
        break;
    case ihex::Error::TooShort:
        what = QCoreApplication::translate("hex386v", "the record is too short");
        break;
    case ihex::Error::LengthMismatch:
        what = QCoreApplication::translate("hex386v",
                                           "the byte count does not match the record length");
        break;
    case ihex::Error::BadChecksum:
        what = QCoreApplication::translate("hex386v", "wrong checksum");
        break;
    case ihex::Error::UnknownType:
        what = QCoreApplication::translate("hex386v", "unknown record type");
        break;
    case ihex::Error::BadAddressRecord:
        what = QCoreApplication::translate("hex386v", "malformed address or end-of-file record");
        break;
    case ihex::Error::Overlap:
        what = QCoreApplication::translate("hex386v", "data given twice for address 0x%1")
                   .arg(QString::number(img.errorAddress(), 16).toUpper().rightJustified(8, '0'));
        break;
    case ihex::Error::BeyondAddressSpace:
        what = QCoreApplication::translate("hex386v", "data beyond the 4 GiB address space");
        break;
    case ihex::Error::NoEndRecord:
        return QCoreApplication::translate("hex386v", "The HEX file has no end-of-file record.");
    }
    if (img.errorLine() == 0)
        return QCoreApplication::translate("hex386v", "The HEX file is unreadable: %1.").arg(what);
    return QCoreApplication::translate("hex386v", "The HEX file is unreadable at line %1: %2.")
        .arg(img.errorLine())
        .arg(what);
}

// Sees every byte of a file's text once, in order, while it is parsed.
using TextObserver = textstream::Seen;

// Reads and parses a file block by block (memory stays at the size of the data, not of
// the text); *reason and a console line on failure.
bool load(const QString &path, ihex::Image &img, QString *reason, ihex::Storage *storage = nullptr,
          const TextObserver &seen = TextObserver())
{
    // The caller that asks for the reason reports it; the console line is for the others.
    auto failWith = [&](const QString &why) {
        if (reason)
            *reason = why;
        else
            std::fprintf(stderr, "[ err ] hex386v: %s\n", qUtf8Printable(why));
        return false;
    };
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return failWith(QCoreApplication::translate("hex386v", "Cannot open %1: %2")
                            .arg(path, f.errorString()));
    // Data records carry at most one byte per two chars of text.
    const qint64 size = f.size();
    img.begin(storage, size > 0 ? size_t(std::min<qint64>(size / 2, qint64(1) << 30)) : 0);
    QString ioError;
    const textstream::Read read = textstream::feedFile(
        f,
        [&](const char *text, size_t n, bool last, size_t &used) {
            return img.feed(text, n, last, used);
        },
        seen, &ioError);
    if (read == textstream::Read::IoError)
        return failWith(
            QCoreApplication::translate("hex386v", "Cannot read %1: %2").arg(path, ioError));
    const bool ok = read == textstream::Read::Done;
    if (!ok || !img.finish()) {
        if (reason)
            *reason = describe(img);
        else
            std::fprintf(stderr, "[ err ] hex386v: %s: %s\n", qUtf8Printable(path),
                         img.errorText().c_str());
        return false;
    }
    return true;
}

// The programmer's CRC of runs in ascending order from the first to the last address,
// holes 0xFF.
uint32_t segmentsCrc(const std::vector<HexSegment> &runs)
{
    constexpr uint32_t kPoly = 0xEDB88320u;
    static const std::vector<uint8_t> erased(64 * 1024, 0xFF);
    uint32_t reg = 0;
    uint64_t at = runs.empty() ? 0 : runs.front().addr;
    for (const HexSegment &r : runs) {
        for (uint64_t gap = r.addr - at; gap > 0;) {
            const uint64_t n = std::min<uint64_t>(gap, erased.size());
            reg = CRC32_Calc(erased.data(), size_t(n), reg, kPoly);
            gap -= n;
        }
        reg = CRC32_Calc(r.data, size_t(r.data.size()), reg, kPoly);
        at = uint64_t(r.addr) + uint64_t(r.data.size());
    }
    return reg;
}

} // namespace

QString binDataToHex386FormatStr(const QByteArray &bytes, uint32_t startAddr, const char *lineEnd)
{
    const size_t n = ihex::hex386Length(size_t(bytes.size()), startAddr, std::strlen(lineEnd));
    // A QString holds 2-byte chars behind a header within an int-sized allocation.
    if (n > (size_t(std::numeric_limits<int>::max()) - 64) / 2)
        return QString();
    QString text(int(n), Qt::Uninitialized);
    if (!ihex::writeHex386To(reinterpret_cast<const uint8_t *>(bytes.constData()),
                             size_t(bytes.size()), startAddr, lineEnd,
                             reinterpret_cast<char16_t *>(text.data()))) {
        std::fprintf(stderr, "[ err ] hex386v: image of %d bytes at 0x%08X runs past 4 GiB\n",
                     bytes.size(), startAddr);
        return QString();
    }
    return text;
}

QByteArray binDataToHex386Bytes(const QByteArray &bytes, uint32_t startAddr, const char *lineEnd)
{
    const size_t n = ihex::hex386Length(size_t(bytes.size()), startAddr, std::strlen(lineEnd));
    if (n > size_t(std::numeric_limits<int>::max()) / 2)
        return QByteArray();
    QByteArray text(int(n), Qt::Uninitialized);
    if (!ihex::writeHex386To(reinterpret_cast<const uint8_t *>(bytes.constData()),
                             size_t(bytes.size()), startAddr, lineEnd, text.data())) {
        std::fprintf(stderr, "[ err ] hex386v: image of %d bytes at 0x%08X runs past 4 GiB\n",
                     bytes.size(), startAddr);
        return QByteArray();
    }
    return text;
}

bool saveHex386File(const QString &path, const QByteArray &bytes, uint32_t startAddr,
                    QString *reason)
{
    // Each block's records are formatted straight into the save's buffer.
    save_stream::SaveStream f(path);
    auto fail = [&](const QString &why) {
        f.cancel();
        if (reason)
            *reason = why;
        return false;
    };
    auto cannotWrite = [&]() {
        return fail(QCoreApplication::translate("hex386v", "Cannot write %1: %2")
                        .arg(path, f.errorString()));
    };
    if (!f.open())
        return cannotWrite();
    if (uint64_t(startAddr) + uint64_t(bytes.size()) > 0x100000000ull)
        return fail(QCoreApplication::translate(
            "hex386v", "The image does not fit below address 0xFFFFFFFF."));
    if (!ihex::writeHex386Into(
            reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()), startAddr,
            "\r\n", [&](size_t n) { return f.room(n); }, [&](size_t k) { return f.wrote(k); }))
        return cannotWrite();
    if (!f.commit())
        return cannotWrite();
    return true;
}

QString binfile_to_hex386_format_str(const QString &path, uint32_t startAddr, const char *lineEnd)
{
    QByteArray data;
    QString why;
    if (!readAll(path, data, &why)) {
        std::fprintf(stderr, "[ err ] hex386v: %s\n", qUtf8Printable(why));
        return QString();
    }
    return binDataToHex386FormatStr(data, startAddr, lineEnd);
}

std::pair<uint8_t, QString> hex386_make_checksum(const QByteArray &bytes, int count)
{
    if (count > bytes.size())
        count = bytes.size();
    uint8_t sum = 0;
    for (int i = 0; i < count; ++i)
        sum = sum_uint8(sum, uint8_t(bytes[i]));
    const uint8_t checksum = uint8_t(invert_from_uint8(sum) + 1);
    char text[3];
    bin2hex_8(checksum, text, 1);
    return {checksum, QString::fromLatin1(text, 2)};
}

QString make_extern_addr(uint32_t address)
{
    const uint16_t upper = uint16_t(address >> 16);
    QByteArray rec;
    rec.append(char(2)).append(char(0)).append(char(0)).append(char(4));
    rec.append(char(upper >> 8)).append(char(upper & 0xFF));
    char text[5];
    bin2hex_16(upper, text, 1);
    return QStringLiteral(":02000004") + QString::fromLatin1(text, 4) +
           hex386_make_checksum(rec, rec.size()).second;
}

QString hex386_make_data_record(const QByteArray &bytes, uint16_t address, int count)
{
    if (count > bytes.size())
        count = bytes.size();
    if (count > 255)
        count = 255;
    if (count < 0)
        count = 0;
    QByteArray rec;
    rec.reserve(4 + count);
    rec.append(char(count)).append(char(address >> 8)).append(char(address & 0xFF)).append('\0');
    rec.append(bytes.constData(), count);
    QByteArray text(1 + 2 * rec.size(), Qt::Uninitialized);
    text[0] = ':';
    bins2PureHexStr(reinterpret_cast<const uint8_t *>(rec.constData()), size_t(rec.size()),
                    text.data() + 1, 0);
    return QString::fromLatin1(text) + hex386_make_checksum(rec, rec.size()).second;
}

std::pair<int, ParsedHex> hex386file_prase(const QString &path, QString *reason)
{
    LoadedHex loaded;
    QString why;
    const int r = loadHex386File(path, &loaded, false, &why);
    if (r == -2)
        std::fprintf(stderr, "[ err ] hex386v: %s\n", qUtf8Printable(why));
    if (r != 1) {
        if (reason)
            *reason = why;
        return {-1, ParsedHex()};
    }
    return {1, std::move(loaded.image)};
}

int loadHex386File(const QString &path, LoadedHex *out, bool withFileCrc, QString *reason)
{
    *out = LoadedHex();
    ihex::Image img;
    ByteArrayStorage storage;
    uint32_t crc = 0;
    TextObserver seen;
    if (withFileCrc)
        seen = [&crc](const char *text, size_t n) {
            crc = CRC32_Calc(reinterpret_cast<const uint8_t *>(text), n, crc, 0xEDB88320u);
        };
    if (!load(path, img, reason, &storage, seen))
        return -1;
    out->fileCrc = crc;
    if (img.empty())
        return 1;
    out->lowest = img.lowest();
    out->end = img.end();
    const uint64_t span = out->end - out->lowest;
    if (span > kMaxImageSpan || !img.dataKept()) {
        if (reason)
            *reason = QCoreApplication::translate(
                          "hex386v", "The data of %1 spans %2 bytes, too large for one image.")
                          .arg(path)
                          .arg(span);
        return -2;
    }
    if (img.layOutInPlace()) {
        out->image.content = std::move(storage.bytes);
    } else {
        // Records out of address order: the image is assembled in a buffer of its own.
        out->image.content = QByteArray(int(span), Qt::Uninitialized);
        img.fill(img.lowest(), reinterpret_cast<uint8_t *>(out->image.content.data()));
    }
    out->image.start_addr = uint32_t(out->lowest);
    return 1;
}

bool hex386fileSegments(const QString &path, std::vector<HexSegment> *segments, QString *reason,
                        uint64_t maxBytes, uint32_t *fileCrc, uint32_t *standardCrc,
                        uint32_t *dataCrc)
{
    constexpr uint32_t kPoly = 0xEDB88320u;
    segments->clear();
    ihex::Image img;
    ByteArrayStorage storage;
    uint32_t crc = 0, runCrc = 0;
    uint64_t textLength = 0;
    size_t runChecked = 0; // data bytes of the one run taken into runCrc
    bool runWhole = dataCrc != nullptr;
    TextObserver seen;
    if (fileCrc || standardCrc || dataCrc)
        seen = [&](const char *text, size_t n) {
            if (fileCrc || standardCrc) {
                crc = CRC32_Calc(reinterpret_cast<const uint8_t *>(text), n, crc, kPoly);
                textLength += n;
            }
            // The bytes this piece of text added, while they are still in the cache.
            if (runWhole && img.oneRun() && img.dataKept()) {
                runCrc = CRC32_Calc(img.keptBytes() + runChecked, img.keptSize() - runChecked,
                                    runCrc, kPoly);
                runChecked = img.keptSize();
            } else {
                runWhole = false;
            }
        };
    if (!load(path, img, reason, &storage, seen))
        return false;
    if (fileCrc)
        *fileCrc = crc;
    if (standardCrc)
        *standardCrc = ~(crc ^ CRC32_Zeros(0xFFFFFFFFu, textLength, kPoly));
    uint64_t total = 0;
    for (const ihex::Range &r : img.ranges())
        total += r.end - r.first;
    if (total > maxBytes || !img.dataKept()) {
        if (reason)
            *reason = QCoreApplication::translate(
                          "hex386v", "The data of %1 spans %2 bytes, too large for one image.")
                          .arg(path)
                          .arg(total);
        return false;
    }
    // One run in address order (the usual file): the parser's buffer becomes the run
    // where it lies, without a copy.
    if (img.ranges().size() == 1 && img.layOutInPlace()) {
        HexSegment s;
        s.addr = uint32_t(img.lowest());
        s.data = std::move(storage.bytes);
        segments->push_back(std::move(s));
    } else {
        for (const ihex::Range &r : img.ranges()) {
            HexSegment s;
            s.addr = uint32_t(r.first);
            s.data = QByteArray(int(r.end - r.first), Qt::Uninitialized);
            img.fill(r.first, r.end, reinterpret_cast<uint8_t *>(s.data.data()));
            segments->push_back(std::move(s));
        }
    }
    if (dataCrc)
        *dataCrc = runWhole ? runCrc : segmentsCrc(*segments);
    return true;
}

CheckResult checkHex386File(const QString &path, uint64_t allowedStart, uint64_t allowedEnd,
                            uint64_t lengthLimit, int method, QString *reason)
{
    ihex::Image img;
    CheckResult r;
    if (!load(path, img, reason)) {
        r.code = -4;
        return r;
    }
    if (img.empty()) {
        r.code = 1;
        return r;
    }
    const uint64_t lo = img.lowest();
    const uint64_t hi = img.end();
    if (method == 1) {
        if (hi - lo > lengthLimit) {
            r = CheckResult{-3, lo, hi, hi - lo};
            return r;
        }
        r.code = 1;
        return r;
    }
    if (lo < allowedStart)
        return CheckResult{-1, lo, hi, 0};
    if (hi > allowedEnd)
        return CheckResult{-2, lo, hi, 0};
    r.code = 1;
    return r;
}

namespace
{

// Bytes of one record line (':' and line end excluded); false for odd or non-hex digits.
bool recordBytes(const QString &record, QByteArray &bytes)
{
    QString s = record.trimmed();
    if (!s.startsWith(QLatin1Char(':')))
        return false;
    const QByteArray digits = s.mid(1).toLatin1();
    if (digits.isEmpty() || digits.size() % 2 != 0)
        return false;
    bytes.resize(digits.size() / 2);
    return hexStringsToBinDatas(digits.constData(), size_t(digits.size()),
                                reinterpret_cast<uint8_t *>(bytes.data())) == 1;
}

bool checksumOk(const QByteArray &bytes)
{
    uint8_t sum = 0;
    for (char b : bytes)
        sum = sum_uint8(sum, uint8_t(b));
    return sum == 0;
}

} // namespace

int record_verify(const QString &record)
{
    QByteArray bytes;
    if (!recordBytes(record, bytes) || bytes.size() < 2)
        return -1;
    return checksumOk(bytes) ? 1 : -1;
}

std::tuple<int, QString, QString> parse_record(const QString &record)
{
    QByteArray bytes;
    if (!recordBytes(record, bytes) || bytes.size() < 5 || !checksumOk(bytes) ||
        uint8_t(bytes[0]) + 5 != bytes.size())
        return {-1, QString(), QString()};
    const QString s = record.trimmed();
    const QString addr = s.mid(3, 4);
    const QString data = s.mid(9, 2 * uint8_t(bytes[0]));
    const int type = uint8_t(bytes[3]);
    switch (type) {
    case 0:
        return {0, addr, data};
    case 1:
        return {1, QString(), QString()};
    case 2:
    case 3:
    case 4:
        return {type, data, QString()};
    case 5:
        return {5, data, data};
    default:
        return {-2, QString(), QString()};
    }
}

std::pair<int, QString> get_addr_h16(const QString &firstLine)
{
    const QString fail = QStringLiteral("ffff");
    // The record itself is 15 chars; a line handed over without its CR LF is still that
    // record, so only the trimmed length counts.
    const QString s = firstLine.trimmed();
    if (s.size() != 15 || !s.startsWith(QLatin1String(":02000004")))
        return {-1, fail};
    QByteArray bytes;
    if (!recordBytes(s, bytes))
        return {-1, fail};
    if (!checksumOk(bytes))
        return {-2, fail};
    return {1, s.mid(9, 4)};
}

} // namespace hex386v
