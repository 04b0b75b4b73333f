#pragma once
// Reader and writer of Motorola S-record files (S0 header, S1/S2/S3 data with 16-, 24- and
// 32-bit addresses, S5/S6 record counts, S7/S8/S9 start address), plain C++ so that the fuzz
// target can use it without Qt.
//
// A file is unreadable when a line does not start with 'S' and a record type, has an odd
// number of or non-hex digits, a byte count that disagrees with the line, a wrong
// checksum, the reserved type S4, a count record that disagrees with the data records
// before it, data given twice for one address, or data after the end record. A line longer
// than any record can be (kLongestLine) is refused as a record whose byte count disagrees.
// The end record may be missing (srec_cat leaves it out without a start address). The
// error names the line.
//
// The text is read whole (parse) or in pieces as a file is read block by block (begin,
// feed, finish): only the data bytes are kept, in a Storage the caller may supply, so that
// a file's text is never held whole.

#include "cbinop/ihex_reader.h" // ihex::Storage, the buffer both readers keep their data in
#include "cbinop/record_chunks.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace srec
{

enum class Error {
    None,
    NoS,            // a non-empty line that does not start with 'S'
    UnknownType,    // S4, or not a digit after 'S'
    OddDigits,      // an odd number of hex digits after the type
    BadDigit,       // a character that is not a hex digit
    TooShort,       // fewer bytes than the record's address and checksum need
    LengthMismatch, // the byte count disagrees with the record's length
    BadChecksum,
    CountMismatch, // an S5/S6 record that disagrees with the data records before it
    Overlap,       // data given twice for one address
    DataAfterEnd,  // a record after the S7/S8/S9 end record
    TooLarge,      // more data than the caller allows
};

// Longest line taken (the longest record is 2 + 2 * 256 characters; the rest is room for
// trailing blanks).
constexpr size_t kLongestLine = 64 * 1024;

// One contiguous run of data.
struct Segment {
    uint32_t addr = 0;
    std::vector<uint8_t> data;
    uint64_t end() const { return uint64_t(addr) + data.size(); }
};

// A contiguous address range holding data: [first, end).
struct Run {
    uint64_t first = 0;
    uint64_t end = 0;
};

class Reader
{
public:
    Reader() = default;
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    // Parses the whole text; false and error()/errorLine()/errorAddress() on failure.
    // maxBytes bounds the data bytes kept.
    bool parse(const char *text, size_t length, size_t maxBytes = size_t(1) << 30);

    // The same in pieces: begin(), then feed() with the text in order, then finish().
    // feed() parses the complete lines of the piece (those ended by '\n'; with last, the
    // rest as well) and sets used to the bytes it took; the caller hands the rest again,
    // followed by more text (the rest is never longer than kLongestLine). The data bytes go
    // to storage (optional, must outlive the Reader); sizeHint is the expected number of
    // data bytes (room reserved at once, not touched).
    void begin(size_t maxBytes, ihex::Storage *storage = nullptr, size_t sizeHint = 0);
    bool feed(const char *text, size_t length, bool last, size_t &used);
    bool finish();

    Error error() const { return err_; }
    size_t errorLine() const { return errLine_; }      // 1-based
    uint64_t errorAddress() const { return errAddr_; } // for Overlap
    // English description of the failure, for console lines and tools.
    std::string errorText() const;

    // The data's ranges in ascending address order, adjacent ones joined (after finish).
    const std::vector<Run> &runs() const { return runs_; }
    // The bytes of [from, to) into out (to - from bytes), holes 0xFF.
    void fill(uint64_t from, uint64_t to, uint8_t *out) const;
    // True when the records came in ascending address order: the storage then starts with
    // the bytes of the first run, followed by those of the others (the usual file of one
    // run needs no copy).
    bool inAddressOrder() const { return sorted_ && err_ == Error::None; }
    // The runs as copies of their bytes.
    std::vector<Segment> segments() const;
    // The S0 record's data (often a module name), and the start address of the end record.
    const std::vector<uint8_t> &header() const { return header_; }
    uint32_t startAddress() const { return start_; }

private:
    using Chunk = chunks::Chunk;
    // The storage of a reader given none (parse, tools): a vector, cleared as it grows.
    class VectorStorage : public ihex::Storage
    {
    public:
        uint8_t *resize(size_t n) override
        {
            bytes.resize(n);
            return bytes.data();
        }
        std::vector<uint8_t> bytes;
    };

    bool fail(Error e, size_t line, uint64_t addr = 0);
    bool line(const char *p, const char *end, size_t lineNo);
    // The verdict on a line longer than kLongestLine from its first characters.
    bool longLine(const char *p, size_t lineNo);
    bool grow(size_t n);
    bool data(uint32_t addr, const uint8_t *bytes, size_t count, size_t lineNo);

    ihex::Storage *store_ = nullptr;
    VectorStorage own_;
    uint8_t *data_ = nullptr;
    size_t size_ = 0, capacity_ = 0;
    std::vector<Chunk> chunks_; // in address order after finish
    std::vector<Run> runs_;
    std::vector<uint8_t> header_;
    uint32_t start_ = 0;
    uint64_t dataRecords_ = 0;
    size_t maxBytes_ = 0;
    size_t lineNo_ = 0;
    bool sorted_ = true, sawEnd_ = false;
    Error err_ = Error::None;
    size_t errLine_ = 0;
    uint64_t errAddr_ = 0;
};

// A run of bytes to write.
struct Span {
    uint32_t addr = 0;
    const uint8_t *data = nullptr;
    size_t length = 0;
};

// Receives the text in order, a block at a time; false stops the writer.
using TextSink = std::function<bool(const char *text, size_t length)>;

// Writes the spans (ascending, not overlapping) as S-records: an S0 header, data records of
// 32 bytes of the narrowest address width that holds every address (S1, S2 or S3), an S5
// or S6 count and the end record of the same width with the first span's address. eol is
// "\n" or "\r\n". The text goes to sink in blocks of about 64 KiB. False, before any text, when
// data runs past 0xFFFFFFFF, or when sink refused a block.
bool writeSrecStream(const std::vector<Span> &spans, const char *eol, const TextSink &sink);
// The same text formatted straight into the caller's memory, a block at a time: room(n)
// gives space for n chars (n is srecBlockText(eol's length)) or nullptr to stop, wrote(k)
// takes the k chars written there and returns false to stop.
bool writeSrecInto(const std::vector<Span> &spans, const char *eol,
                   const std::function<char *(size_t)> &room,
                   const std::function<bool(size_t)> &wrote);
// The chars of one block of writeSrecInto: about 64 KiB (the count and end records fit in
// the room the last data record leaves).
constexpr size_t srecBlockText(size_t eolLength)
{
    return 800 * (2 + 2 * (1 + 4 + 32 + 1) + eolLength);
}
// The same appended to out. False (out unchanged) when data runs past 0xFFFFFFFF.
bool writeSrec(const std::vector<Span> &spans, const char *eol, std::string &out);
// True when every span lies below 0x100000000.
bool fitsAddressSpace(const std::vector<Span> &spans);

} // namespace srec
