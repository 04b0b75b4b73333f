#pragma once
// Reader of the published Intel HEX format (record types 00 to 05), plain C++ so that the
// fuzz target and the command-line converter can use it without Qt.
//
// A file is unreadable when a record has a wrong checksum, is malformed (no ':', odd or
// non-hex digits, a length that disagrees with the byte count, an unknown type, a bad
// address record), when data is given twice for one address, when data runs past
// 0xFFFFFFFF, or when the end-of-file record is missing. The error names the line.

#include "cbinop/record_chunks.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ihex
{

enum class Error {
    None,
    NoColon,        // a non-empty line that does not start with ':'
    OddDigits,      // an odd number of hex digits after ':'
    BadDigit,       // a character that is not a hex digit
    TooShort,       // fewer than the 5 bytes of count, address, type and checksum
    LengthMismatch, // the byte count disagrees with the record's length
    BadChecksum,
    UnknownType,
    BadAddressRecord, // a type 01..05 record with a wrong byte count or a non-zero address
    Overlap,          // data given twice for one address
    BeyondAddressSpace,
    NoEndRecord,
};

// One contiguous address range holding data: [first, end).
struct Range {
    uint64_t first = 0;
    uint64_t end = 0;
};

// Where an Image keeps the data bytes it parsed. The default keeps them in a vector; a
// caller that wants the image in a buffer of its own kind (a QByteArray) supplies one, so
// that layOutInPlace() leaves the finished image there without a second copy.
class Storage
{
public:
    virtual ~Storage() = default;
    // Resizes the buffer to n bytes, keeping the first min(n, old size) bytes; returns its
    // start, or nullptr when the memory cannot be had (the Image then stops keeping data
    // but still checks the whole file and finds its ranges; see dataKept()).
    virtual uint8_t *resize(size_t n) = 0;
};

class Image
{
public:
    Image() = default;
    Image(const Image &) = delete;
    Image &operator=(const Image &) = delete;

    // Parses the whole text; false and error()/errorLine()/errorAddress() on failure.
    bool parse(const char *text, size_t length);

    // The same in pieces, for files read block by block: begin(), then feed() with the
    // text in order, then finish(). feed() parses the complete lines of the piece (those
    // ended by '\n'; with last, the rest as well) and sets used to the bytes it took; the
    // caller hands the rest again, followed by more text. Storage (optional) must outlive
    // the Image; sizeHint is the expected number of data bytes (virtual memory is
    // reserved, not touched).
    void begin(Storage *storage = nullptr, size_t sizeHint = 0);
    bool feed(const char *text, size_t length, bool last, size_t &used);
    bool finish();

    Error error() const { return err_; }
    size_t errorLine() const { return errLine_; }      // 1-based
    uint64_t errorAddress() const { return errAddr_; } // for Overlap
    // English description of the failure, for console lines and tools.
    std::string errorText() const;

    // Contiguous ranges in ascending order (after a successful parse).
    const std::vector<Range> &ranges() const { return ranges_; }
    bool empty() const { return ranges_.empty(); }
    uint64_t lowest() const { return ranges_.empty() ? 0 : ranges_.front().first; }
    uint64_t end() const { return ranges_.empty() ? 0 : ranges_.back().end; }

    // While the text is fed: the data bytes kept so far, in the order the records gave
    // them, so that a caller can checksum them as they arrive. While oneRun() (every data
    // byte so far continues the one before) they are the image itself.
    const uint8_t *keptBytes() const { return data_; }
    size_t keptSize() const { return kept_ ? size_ : 0; }
    bool oneRun() const { return chunks_.size() <= 1; }

    // False when the storage refused to grow: the ranges are known, the bytes are not
    // (fill() then writes only 0xFF).
    bool dataKept() const { return kept_; }
    // Writes the bytes of [from, end()) into out (end() - from bytes), holes 0xFF.
    void fill(uint64_t from, uint8_t *out) const;
    // The bytes of [from, to) into out (to - from bytes), holes 0xFF.
    void fill(uint64_t from, uint64_t to, uint8_t *out) const;
    // Turns the storage itself into the image of [lowest(), end()), holes 0xFF, when the
    // records gave their data in ascending address order (the usual case); the Image then
    // holds no data any more (fill() writes only 0xFF). False, with nothing changed, for
    // data given out of order or when the storage cannot grow: use fill() then.
    bool layOutInPlace();

private:
    using Chunk = chunks::Chunk;
    // Plain heap memory that grows without being cleared, so reserved room costs only
    // address space until it is written.
    class HeapStorage : public Storage
    {
    public:
        HeapStorage() = default;
        HeapStorage(const HeapStorage &) = delete;
        HeapStorage &operator=(const HeapStorage &) = delete;
        ~HeapStorage() override;
        uint8_t *resize(size_t n) override;

    private:
        uint8_t *bytes_ = nullptr;
    };

    bool fail(Error e, size_t line, uint64_t addr = 0);
    // Room for n more data bytes at data_ + size_; false when the storage cannot grow.
    bool reserveMore(size_t n) { return size_ + n <= capacity_ ? kept_ : grow(n); }
    bool grow(size_t n);
    // Lengthens the last chunk by the count bytes at addr when they follow it both in the
    // address space and in the storage (the caller places the bytes); false otherwise.
    bool extendLast(uint64_t addr, size_t count);
    // Applies one decoded record (the payload of a data record already at data_ + size_
    // when inPlace).
    bool record(const uint8_t *rec, bool inPlace);
    bool slowLine(const char *p, const char *lineEnd);

    Storage *store_ = nullptr;
    HeapStorage own_;
    uint8_t *data_ = nullptr;
    size_t size_ = 0, capacity_ = 0;
    std::vector<Chunk> chunks_; // sorted, non-overlapping after parse
    std::vector<Range> ranges_;
    uint64_t base_ = 0;
    bool sorted_ = true, sawEnd_ = false, kept_ = true;
    size_t lineNo_ = 0;
    Error err_ = Error::None;
    size_t errLine_ = 0;
    uint64_t errAddr_ = 0;
};

// Writes an image as Intel HEX with extended linear address records, 16-byte data records
// never crossing a 64 KiB block, and the end-of-file record. eol is "\n" or "\r\n".
// Appends to out; reserves the exact size first. False (out unchanged) when the image
// would run past address 0xFFFFFFFF.
bool writeHex386(const uint8_t *data, size_t length, uint32_t startAddr, const char *eol,
                 std::string &out);
// The same into a caller's buffer of hex386Length(...) chars (8- or 16-bit chars, e.g. a
// QString's); no terminator. False (nothing written) past 0xFFFFFFFF.
bool writeHex386To(const uint8_t *data, size_t length, uint32_t startAddr, const char *eol,
                   char *out);
bool writeHex386To(const uint8_t *data, size_t length, uint32_t startAddr, const char *eol,
                   char16_t *out);
// The same text handed to sink in pieces of one 64 KiB block's records (about 180 KB),
// for writing large images without holding the whole text. Stops and returns false when
// sink does, or when the image runs past 0xFFFFFFFF (then sink is never called).
bool writeHex386Stream(const uint8_t *data, size_t length, uint32_t startAddr, const char *eol,
                       const std::function<bool(const char *, size_t)> &sink);
// The same text formatted straight into the caller's memory, one 64 KiB block's records at
// a time: room(n) gives space for n chars (n at most hex386BlockText(eol's length)) or
// nullptr to stop, wrote(k) takes the k chars written there and returns false to stop.
bool writeHex386Into(const uint8_t *data, size_t length, uint32_t startAddr, const char *eol,
                     const std::function<char *(size_t)> &room,
                     const std::function<bool(size_t)> &wrote);
// Most chars of one block's records: its address record and 4096 full data records (the
// end-of-file record fits in it as well).
constexpr size_t hex386BlockText(size_t eolLength)
{
    return 15 + eolLength + 4096 * (43 + eolLength);
}
// Exact length of writeHex386's output.
size_t hex386Length(size_t length, uint32_t startAddr, size_t eolLength);

} // namespace ihex
