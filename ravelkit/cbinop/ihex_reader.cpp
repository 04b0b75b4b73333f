#include "cbinop/ihex_reader.h"

#include "cbinop/binop.h"

#include <algorithm>
#include <cstring>

namespace ihex
{

namespace
{

constexpr uint64_t kAddressSpace = 0x100000000ull;

// Nibble value of every char, 0xFF for a non-hex char.
struct Nibbles {
    uint8_t v[256];
    Nibbles()
    {
        for (int i = 0; i < 256; ++i)
            v[i] = uint8_t(hex_digit_value(char(i)) < 0 ? 0xFF : hex_digit_value(char(i)));
    }
};
const Nibbles kNib;

const char kDigits[] = "0123456789ABCDEF";

inline void putByte(char *&p, uint8_t b)
{
    p[0] = kDigits[b >> 4];
    p[1] = kDigits[b & 0xF];
    p += 2;
}

} // namespace

bool Image::fail(Error e, size_t line, uint64_t addr)
{
    err_ = e;
    errLine_ = line;
    errAddr_ = addr;
    data_.clear();
    chunks_.clear();
    ranges_.clear();
    return false;
}

bool Image::parse(const char *text, size_t length)
{
    data_.clear();
    chunks_.clear();
    ranges_.clear();
    err_ = Error::None;
    errLine_ = 0;
    errAddr_ = 0;
    data_.reserve(length / 2);

    uint64_t base = 0;
    bool sorted = true;
    bool sawEnd = false;
    size_t lineNo = 0;
    const char *p = text;
    const char *const stop = text + length;
    uint8_t rec[5 + 255];

    while (p < stop && !sawEnd) {
        ++lineNo;
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', size_t(stop - p)));
        const char *lineEnd = nl ? nl : stop;
        const char *next = nl ? nl + 1 : stop;
        // Trailing blanks and the CR of CR LF files are not part of the record.
        while (lineEnd > p && (lineEnd[-1] == '\r' || lineEnd[-1] == ' ' || lineEnd[-1] == '\t'))
            --lineEnd;
        if (lineEnd == p) {
            p = next;
            continue;
        }
        if (*p != ':')
            return fail(Error::NoColon, lineNo);
        const char *d = p + 1;
        const size_t digits = size_t(lineEnd - d);
        if (digits % 2 != 0)
            return fail(Error::OddDigits, lineNo);
        const size_t nbytes = digits / 2;
        if (nbytes < 5)
            return fail(Error::TooShort, lineNo);
        if (nbytes > sizeof rec)
            return fail(Error::LengthMismatch, lineNo);
        uint8_t bad = 0;
        uint8_t sum = 0;
        for (size_t i = 0; i < nbytes; ++i) {
            const uint8_t hi = kNib.v[uint8_t(d[2 * i])];
            const uint8_t lo = kNib.v[uint8_t(d[2 * i + 1])];
            bad |= uint8_t(hi | lo);
            rec[i] = uint8_t((hi << 4) | (lo & 0xF));
            sum = uint8_t(sum + rec[i]);
        }
        if (bad & 0xF0)
            return fail(Error::BadDigit, lineNo);
        const size_t count = rec[0];
        if (count + 5 != nbytes)
            return fail(Error::LengthMismatch, lineNo);
        if (sum != 0)
            return fail(Error::BadChecksum, lineNo);
        const uint32_t offset = (uint32_t(rec[1]) << 8) | rec[2];
        const uint8_t type = rec[3];
        const uint8_t *payload = rec + 4;
        switch (type) {
        case 0x00: {
            if (count == 0)
                break;
            const uint64_t addr = base + offset;
            if (addr + count > kAddressSpace)
                return fail(Error::BeyondAddressSpace, lineNo, addr);
            if (!chunks_.empty()) {
                Chunk &last = chunks_.back();
                const uint64_t lastEnd = last.addr + last.length;
                if (addr == lastEnd && last.offset + last.length == data_.size()) {
                    data_.insert(data_.end(), payload, payload + count);
                    last.length += count;
                    break;
                }
                if (addr < lastEnd) {
                    if (addr + count > last.addr)
                        return fail(Error::Overlap, lineNo, std::max(addr, last.addr));
                    sorted = false;
                }
            }
            chunks_.push_back(Chunk{addr, data_.size(), count});
            data_.insert(data_.end(), payload, payload + count);
            break;
        }
        case 0x01:
            if (count != 0 || offset != 0)
                return fail(Error::BadAddressRecord, lineNo);
            sawEnd = true;
            break;
        case 0x02:
            if (count != 2 || offset != 0)
                return fail(Error::BadAddressRecord, lineNo);
            base = ((uint64_t(payload[0]) << 8) | payload[1]) << 4;
            break;
        case 0x04:
            if (count != 2 || offset != 0)
                return fail(Error::BadAddressRecord, lineNo);
            base = ((uint64_t(payload[0]) << 8) | payload[1]) << 16;
            break;
        case 0x03:
        case 0x05:
            // Start addresses do not place data.
            if (count != 4 || offset != 0)
                return fail(Error::BadAddressRecord, lineNo);
            break;
        default:
            return fail(Error::UnknownType, lineNo);
        }
        p = next;
    }
    if (!sawEnd)
        return fail(Error::NoEndRecord, lineNo + 1);

    if (!sorted) {
        // Chunks keep their input order as the tie-break so that the later one is named.
        std::stable_sort(chunks_.begin(), chunks_.end(),
                         [](const Chunk &a, const Chunk &b) { return a.addr < b.addr; });
        for (size_t i = 1; i < chunks_.size(); ++i) {
            const Chunk &a = chunks_[i - 1];
            const Chunk &b = chunks_[i];
            if (b.addr < a.addr + a.length)
                return fail(Error::Overlap, 0, b.addr);
        }
    }
    for (const Chunk &c : chunks_) {
        if (!ranges_.empty() && ranges_.back().end == c.addr)
            ranges_.back().end += c.length;
        else
            ranges_.push_back(Range{c.addr, c.addr + c.length});
    }
    return true;
}

void Image::fill(uint64_t from, uint8_t *out) const
{
    const uint64_t to = end();
    if (from >= to)
        return;
    uint64_t at = from; // next address to write
    for (const Chunk &c : chunks_) {
        const uint64_t cEnd = c.addr + c.length;
        if (cEnd <= from)
            continue;
        const uint64_t s = std::max(c.addr, from);
        if (s > at)
            std::memset(out + (at - from), 0xFF, size_t(s - at));
        std::memcpy(out + (s - from), data_.data() + c.offset + (s - c.addr), size_t(cEnd - s));
        at = cEnd;
    }
    if (at < to)
        std::memset(out + (at - from), 0xFF, size_t(to - at));
}

std::string Image::errorText() const
{
    const std::string line = errLine_ ? "line " + std::to_string(errLine_) + ": " : "";
    switch (err_) {
    case Error::None:
        return std::string();
    case Error::NoColon:
        return line + "record does not start with ':'";
    case Error::OddDigits:
        return line + "odd number of hex digits";
    case Error::BadDigit:
        return line + "character that is not a hex digit";
    case Error::TooShort:
        return line + "record too short";
    case Error::LengthMismatch:
        return line + "byte count does not match the record length";
    case Error::BadChecksum:
        return line + "wrong checksum";
    case Error::UnknownType:
        return line + "unknown record type";
    case Error::BadAddressRecord:
        return line + "malformed address or end-of-file record";
    case Error::Overlap:
        return line + "data given twice for address 0x" + [this] {
            char b[9];
            bin2hex_32(uint32_t(errAddr_), b, 1);
            return std::string(b);
        }();
    case Error::BeyondAddressSpace:
        return line + "data beyond the 4 GiB address space";
    case Error::NoEndRecord:
        return "no end-of-file record";
    }
    return std::string();
}

size_t hex386Length(size_t length, uint32_t startAddr, size_t eolLength)
{
    size_t total = 15 + eolLength; // first extended linear address record
    size_t offset = startAddr & 0xFFFFu;
    size_t left = length;
    bool first = true;
    while (left > 0) {
        if (!first)
            total += 15 + eolLength;
        first = false;
        const size_t inBlock = std::min(left, size_t(0x10000) - offset);
        const size_t records = (inBlock + 15) / 16;
        total += records * (11 + eolLength) + 2 * inBlock;
        left -= inBlock;
        offset = 0;
    }
    return total + 11 + eolLength; // end-of-file record
}

bool writeHex386(const uint8_t *data, size_t length, uint32_t startAddr, const char *eol,
                 std::string &out)
{
    if (uint64_t(startAddr) + length > kAddressSpace)
        return false;
    const size_t eolLen = std::strlen(eol);
    const size_t base = out.size();
    out.resize(base + hex386Length(length, startAddr, eolLen));
    char *p = &out[base];

    auto putEol = [&] {
        std::memcpy(p, eol, eolLen);
        p += eolLen;
    };
    auto putExtended = [&](uint32_t upper) {
        std::memcpy(p, ":02000004", 9);
        p += 9;
        putByte(p, uint8_t(upper >> 8));
        putByte(p, uint8_t(upper));
        putByte(p, uint8_t(-(2 + 4 + (upper >> 8) + (upper & 0xFF))));
        putEol();
    };

    uint32_t upper = startAddr >> 16;
    putExtended(upper);
    uint32_t offset = startAddr & 0xFFFFu;
    size_t pos = 0;
    while (pos < length) {
        const size_t inBlock = std::min(length - pos, size_t(0x10000) - offset);
        const size_t blockEnd = pos + inBlock;
        while (pos < blockEnd) {
            const size_t n = std::min<size_t>(16, blockEnd - pos);
            uint8_t sum = uint8_t(n + (offset >> 8) + (offset & 0xFF));
            *p++ = ':';
            putByte(p, uint8_t(n));
            putByte(p, uint8_t(offset >> 8));
            putByte(p, uint8_t(offset));
            *p++ = '0';
            *p++ = '0';
            for (size_t i = 0; i < n; ++i) {
                const uint8_t b = data[pos + i];
                sum = uint8_t(sum + b);
                putByte(p, b);
            }
            putByte(p, uint8_t(-sum));
            putEol();
            pos += n;
            offset += uint32_t(n);
        }
        if (pos < length) {
            offset = 0;
            putExtended(++upper);
        }
    }
    std::memcpy(p, ":00000001FF", 11);
    p += 11;
    putEol();
    return true;
}

} // namespace ihex
