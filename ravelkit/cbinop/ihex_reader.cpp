#include "cbinop/ihex_reader.h"

#include "cbinop/binop.h"
#include "cbinop/hex_tables.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace ihex
{

namespace
{

constexpr uint64_t kAddressSpace = 0x100000000ull;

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
            const uint8_t hi = hextab::kNibbles.v[uint8_t(d[2 * i])];
            const uint8_t lo = hextab::kNibbles.v[uint8_t(d[2 * i + 1])];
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

namespace
{

// Upper-case digit pairs of every byte value, in the output's char type.
template <typename C> struct Pairs {
    C pair[256][2] = {};
    constexpr Pairs()
    {
        for (int i = 0; i < 256; ++i) {
            pair[i][0] = C(hextab::kDigits[i >> 4]);
            pair[i][1] = C(hextab::kDigits[i & 0xF]);
        }
    }
};

// Writes the records of one 64 KiB block: its extended linear address record, then the
// data records of n bytes from `offset` (n never reaches past the block's end).
template <typename C>
C *writeBlock(const uint8_t *src, size_t n, uint32_t upper, uint32_t offset, const char *eol,
              size_t eolLen, C *p)
{
    static constexpr Pairs<C> tbl{};
    auto putRaw = [&](const char *s, size_t k) {
        for (size_t i = 0; i < k; ++i)
            p[i] = C(s[i]);
        p += k;
    };
    auto put = [&](uint8_t b) {
        std::memcpy(p, tbl.pair[b], 2 * sizeof(C));
        p += 2;
    };
    putRaw(":02000004", 9);
    put(uint8_t(upper >> 8));
    put(uint8_t(upper));
    put(uint8_t(-(2 + 4 + (upper >> 8) + (upper & 0xFF))));
    putRaw(eol, eolLen);
    const uint8_t *const end = src + n;
    while (src < end) {
        const size_t k = std::min<size_t>(16, size_t(end - src));
        uint8_t sum = uint8_t(k + (offset >> 8) + (offset & 0xFF));
        *p++ = C(':');
        put(uint8_t(k));
        put(uint8_t(offset >> 8));
        put(uint8_t(offset));
        *p++ = C('0');
        *p++ = C('0');
        for (size_t i = 0; i < k; ++i) {
            sum = uint8_t(sum + src[i]);
            put(src[i]);
        }
        put(uint8_t(-sum));
        putRaw(eol, eolLen);
        src += k;
        offset += uint32_t(k);
    }
    return p;
}

// Calls block(pos, n, upper, offset) for every 64 KiB block the image touches; the first
// block is visited even for an empty image (its address record is always written).
template <typename F> void forEachBlock(size_t length, uint32_t startAddr, F &&block)
{
    uint32_t upper = startAddr >> 16;
    uint32_t offset = startAddr & 0xFFFFu;
    size_t pos = 0;
    do {
        const size_t n = std::min(length - pos, size_t(0x10000) - offset);
        block(pos, n, upper, offset);
        pos += n;
        ++upper;
        offset = 0;
    } while (pos < length);
}

template <typename C>
bool writeInto(const uint8_t *data, size_t length, uint32_t startAddr, const char *eol, C *p)
{
    if (uint64_t(startAddr) + length > kAddressSpace)
        return false;
    const size_t eolLen = std::strlen(eol);
    forEachBlock(length, startAddr, [&](size_t pos, size_t n, uint32_t upper, uint32_t offset) {
        p = writeBlock(data + pos, n, upper, offset, eol, eolLen, p);
    });
    const char *last = ":00000001FF";
    for (size_t i = 0; i < 11; ++i)
        *p++ = C(last[i]);
    for (size_t i = 0; i < eolLen; ++i)
        *p++ = C(eol[i]);
    return true;
}

} // namespace

bool writeHex386To(const uint8_t *data, size_t length, uint32_t startAddr, const char *eol,
                   char *out)
{
    return writeInto(data, length, startAddr, eol, out);
}

bool writeHex386To(const uint8_t *data, size_t length, uint32_t startAddr, const char *eol,
                   char16_t *out)
{
    return writeInto(data, length, startAddr, eol, out);
}

bool writeHex386(const uint8_t *data, size_t length, uint32_t startAddr, const char *eol,
                 std::string &out)
{
    if (uint64_t(startAddr) + length > kAddressSpace)
        return false;
    const size_t base = out.size();
    out.resize(base + hex386Length(length, startAddr, std::strlen(eol)));
    return writeInto(data, length, startAddr, eol, &out[base]);
}

bool writeHex386Stream(const uint8_t *data, size_t length, uint32_t startAddr, const char *eol,
                       const std::function<bool(const char *, size_t)> &sink)
{
    if (uint64_t(startAddr) + length > kAddressSpace)
        return false;
    const size_t eolLen = std::strlen(eol);
    // One block's text at most: its address record and 4096 full data records.
    std::vector<char> buf(15 + eolLen + 4096 * (43 + eolLen));
    bool ok = true;
    forEachBlock(length, startAddr, [&](size_t pos, size_t n, uint32_t upper, uint32_t offset) {
        if (!ok)
            return;
        char *end = writeBlock(data + pos, n, upper, offset, eol, eolLen, buf.data());
        ok = sink(buf.data(), size_t(end - buf.data()));
    });
    if (!ok)
        return false;
    const std::string last = std::string(":00000001FF") + eol;
    return sink(last.data(), last.size());
}

} // namespace ihex
