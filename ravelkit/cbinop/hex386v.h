#pragma once
// Firmware images (a contiguous block and the address of its first byte) to and from
// Intel HEX files with 32-bit extended linear addressing (HEX-386).

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

namespace hex386v
{

struct ParsedHex {
    QByteArray content;      // lowest to highest address with data, holes 0xFF
    uint32_t start_addr = 0; // lowest address with data (0 for a file without data)
    QString main_addr;       // always empty: start address records are not used
};

struct CheckResult {
    int code = 0;        // 1 pass, -1 below start, -2 beyond end, -3 too long, -4 unreadable
    uint64_t lowest = 0; // lowest data address
    uint64_t end = 0;    // one past the highest data address
    uint64_t length = 0;
};

// Largest span (lowest to highest data address) that hex386file_prase turns into one
// image; wider files are refused instead of exhausting memory.
constexpr uint64_t kMaxImageSpan = 256ull * 1024 * 1024;

// Text of a complete file, every line ended by '\n' (lineEnd "\r\n" for saved files).
QString binDataToHex386FormatStr(const QByteArray &bytes, uint32_t startAddr,
                                 const char *lineEnd = "\n");
// The same text as the bytes of the file, ready to save (no conversion pass); empty when
// the image runs past 0xFFFFFFFF.
QByteArray binDataToHex386Bytes(const QByteArray &bytes, uint32_t startAddr,
                                const char *lineEnd = "\r\n");
// Writes the image as a HEX file with CR LF line ends, atomically (the old file stays
// when writing fails). False and *reason (translated) on failure.
bool saveHex386File(const QString &path, const QByteArray &bytes, uint32_t startAddr,
                    QString *reason = nullptr);
// The same for a whole binary file; empty text when it cannot be read.
QString binfile_to_hex386_format_str(const QString &path, uint32_t startAddr,
                                     const char *lineEnd = "\n");

// (checksum, its 2-digit text) of the first count bytes of a record (count, address,
// type, data).
std::pair<uint8_t, QString> hex386_make_checksum(const QByteArray &bytes, int count);
// ":02000004" + upper 16 bits of address + checksum (no line end).
QString make_extern_addr(uint32_t address);
// One data record for the first count bytes (count clamped to bytes and to 255).
QString hex386_make_data_record(const QByteArray &bytes, uint16_t address, int count);

// (1, image) or (-1, empty). On failure *reason (if given) is a translated text naming
// the file's problem, ready to show.
std::pair<int, ParsedHex> hex386file_prase(const QString &path, QString *reason = nullptr);

// One pass over a HEX file: its image, the range of its data, and (when asked) the CRC-32
// of the file's text as read (reflected polynomial 0xEDB88320, start 0), so that nothing
// reads the text a second time.
struct LoadedHex {
    ParsedHex image;
    uint64_t lowest = 0; // data range [lowest, end); both 0 without data
    uint64_t end = 0;
    uint32_t fileCrc = 0;
};
// 1 done; -1 unreadable (*reason names the line); -2 the data span more than kMaxImageSpan
// (lowest and end are set, the image is not).
int loadHex386File(const QString &path, LoadedHex *out, bool withFileCrc,
                   QString *reason = nullptr);

// One contiguous run of a file's data.
struct HexSegment {
    uint32_t addr = 0;
    QByteArray data;
};
// The file's data as its contiguous runs in ascending address order, without filling the
// holes between them (a file may hold data of several memory banks far apart). False and
// *reason (translated, naming the line) when the file is unreadable or holds more than
// maxBytes data bytes.
// With fileCrc, the CRC-32 of the file's text (as loadHex386File's) is taken on the way,
// with standardCrc the standard CRC-32 (as zlib's) of the text, with dataCrc the first
// one of the data from the lowest to the highest address, holes 0xFF (0 without data). The
// file is read once, block by block, and each CRC taken once: the data's as the records
// arrive when they form one run in address order (the usual file), the standard one from
// the other by arithmetic. Such a file also gets its run without a copy.
bool hex386fileSegments(const QString &path, std::vector<HexSegment> *segments,
                        QString *reason = nullptr, uint64_t maxBytes = kMaxImageSpan,
                        uint32_t *fileCrc = nullptr, uint32_t *standardCrc = nullptr,
                        uint32_t *dataCrc = nullptr);

// Address check (method 0) of a file's data against [allowedStart, allowedEnd), or of its
// span against lengthLimit (method 1, code -3). An unreadable file gives code -4 and
// *reason; a file without data passes.
CheckResult checkHex386File(const QString &path, uint64_t allowedStart, uint64_t allowedEnd,
                            uint64_t lengthLimit = 0, int method = 0, QString *reason = nullptr);

// Record-level operations on the text of one line (':' included, line end allowed).
// 1 when the checksum is right; -1 otherwise or for an odd number of digits.
int record_verify(const QString &record);
// (kind, address text, data text): 0 data (4 address digits, data digits), 1 end of file,
// 2/3/4 their types (address only), 5 start linear address (its 8 digits as both), -1
// checksum or syntax error, -2 an unknown type.
std::tuple<int, QString, QString> parse_record(const QString &record);
// (1, 4 address digits) for a valid extended linear address record, with or without its
// line end; (-1, "ffff") for a shorter line or another record; (-2, "ffff") on a checksum
// error.
std::pair<int, QString> get_addr_h16(const QString &firstLine);

} // namespace hex386v
