#pragma once
// Reader and writer of Motorola S-record files (S0 header, S1/S2/S3 data with 16-, 24- and
// 32-bit addresses, S5/S6 record counts, S7/S8/S9 start address), plain C++ so that the fuzz
// target can use it without Qt.
//
// A file is unreadable when a line does not start with 'S' and a record type, has an odd
// number of or non-hex digits, a byte count that disagrees with the line, a wrong
// checksum, the reserved type S4, a count record that disagrees with the data records
// before it, data given twice for one address, or data after the end record. The end
// record may be missing (srec_cat leaves it out without a start address). The error names
// the line.

#include <cstddef>
#include <cstdint>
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

// One contiguous run of data.
struct Segment {
    uint32_t addr = 0;
    std::vector<uint8_t> data;
    uint64_t end() const { return uint64_t(addr) + data.size(); }
};

class Reader
{
public:
    // Parses the whole text; false and error()/errorLine()/errorAddress() on failure.
    // maxBytes bounds the data bytes kept.
    bool parse(const char *text, size_t length, size_t maxBytes = size_t(1) << 30);

    Error error() const { return err_; }
    size_t errorLine() const { return errLine_; }      // 1-based
    uint64_t errorAddress() const { return errAddr_; } // for Overlap
    // English description of the failure, for console lines and tools.
    std::string errorText() const;

    // The data in ascending address order, adjacent runs joined (after a successful parse).
    const std::vector<Segment> &segments() const { return segs_; }
    // The same, handed over: the reader holds none afterwards.
    std::vector<Segment> takeSegments() { return std::move(segs_); }
    // The S0 record's data (often a module name), and the start address of the end record.
    const std::vector<uint8_t> &header() const { return header_; }
    uint32_t startAddress() const { return start_; }

private:
    bool fail(Error e, size_t line, uint64_t addr = 0);
    bool line(const char *p, const char *end, size_t lineNo);

    std::vector<Segment> segs_;
    std::vector<uint8_t> header_;
    uint32_t start_ = 0;
    uint64_t dataRecords_ = 0;
    size_t kept_ = 0, maxBytes_ = 0;
    // The room the first run is given at once: at most the data the text can hold, so that
    // the usual file of one run is never moved while it grows (untouched room costs no
    // memory).
    size_t firstRoom_ = 0;
    bool sawEnd_ = false;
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

// Writes the spans (ascending, not overlapping) as S-records: an S0 header, data records of
// 32 bytes of the narrowest address width that holds every address (S1, S2 or S3), an S5
// or S6 count and the end record of the same width with the first span's address. eol is
// "\n" or "\r\n". Appends to out. False (out unchanged) when data runs past 0xFFFFFFFF.
bool writeSrec(const std::vector<Span> &spans, const char *eol, std::string &out);

} // namespace srec
