#pragma once
// Reader of the published Intel HEX format (record types 00 to 05), plain C++ so that the
// fuzz target and the command-line converter can use it without Qt.
//
// A file is unreadable when a record has a wrong checksum, is malformed (no ':', odd or
// non-hex digits, a length that disagrees with the byte count, an unknown type, a bad
// address record), when data is given twice for one address, when data runs past
// 0xFFFFFFFF, or when the end-of-file record is missing. The error names the line.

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

class Image
{
public:
    // Parses the whole text; false and error()/errorLine()/errorAddress() on failure.
    bool parse(const char *text, size_t length);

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

    // Writes the bytes of [from, end()) into out (end() - from bytes), holes 0xFF.
    void fill(uint64_t from, uint8_t *out) const;

private:
    struct Chunk {
        uint64_t addr;
        size_t offset; // into data_
        size_t length;
    };
    bool fail(Error e, size_t line, uint64_t addr = 0);

    std::vector<uint8_t> data_;
    std::vector<Chunk> chunks_; // sorted, non-overlapping after parse
    std::vector<Range> ranges_;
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
// Exact length of writeHex386's output.
size_t hex386Length(size_t length, uint32_t startAddr, size_t eolLength);

} // namespace ihex
