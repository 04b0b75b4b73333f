#include "cbinop/ihex_reader.h"

#include "cbinop/binop.h"
#include "cbinop/hex_decode.h"
#include "cbinop/hex_tables.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace ihex
{

namespace
{

constexpr uint64_t kAddressSpace = 0x100000000ull;

using hextab::decode16;
using hextab::pairAt;
using hextab::pairTable;
#if defined(__SSE2__)
using hextab::bytesOf;
using hextab::nibblesOf;
#endif

#if defined(__SSE2__)
// The 21 bytes of a full 16-byte record from its 42 digits at d (48 chars readable);
// false when one of the 42 is not a hex digit. The sum of all 21 goes to sum.
inline bool decodeFullRecord(const char *d, uint8_t *rec, unsigned &sum)
{
    __m128i bad0, bad1, bad2;
    const __m128i n0 = nibblesOf(_mm_loadu_si128(reinterpret_cast<const __m128i *>(d)), bad0);
    const __m128i n1 = nibblesOf(_mm_loadu_si128(reinterpret_cast<const __m128i *>(d + 16)), bad1);
    const __m128i n2 = nibblesOf(_mm_loadu_si128(reinterpret_cast<const __m128i *>(d + 32)), bad2);
    if ((_mm_movemask_epi8(_mm_or_si128(bad0, bad1)) | (_mm_movemask_epi8(bad2) & 0x3FF)) != 0)
        return false;
    const __m128i b01 = _mm_unpacklo_epi64(bytesOf(n0), bytesOf(n1));
    const __m128i b2 = bytesOf(n2);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(rec), b01);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(rec + 16), b2);
    // Only the first 5 bytes of the third part belong to the record.
    const __m128i tail = _mm_and_si128(b2, _mm_set_epi32(0, 0, 0xFF, -1));
    const __m128i sums = _mm_add_epi64(_mm_sad_epu8(b01, _mm_setzero_si128()),
                                       _mm_sad_epu8(tail, _mm_setzero_si128()));
    sum += unsigned(_mm_cvtsi128_si32(sums)) + unsigned(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    return true;
}
#endif

} // namespace

Image::HeapStorage::~HeapStorage()
{
    std::free(bytes_);
}

uint8_t *Image::HeapStorage::resize(size_t n)
{
    void *p = std::realloc(bytes_, n ? n : 1);
    if (!p)
        return nullptr;
    bytes_ = static_cast<uint8_t *>(p);
    return bytes_;
}

bool Image::fail(Error e, size_t line, uint64_t addr)
{
    err_ = e;
    errLine_ = line;
    errAddr_ = addr;
    size_ = 0;
    chunks_.clear();
    ranges_.clear();
    return false;
}

bool Image::parse(const char *text, size_t length)
{
    begin(nullptr, length / 2);
    size_t used = 0;
    return feed(text, length, true, used) && finish();
}

void Image::begin(Storage *storage, size_t sizeHint)
{
    store_ = storage ? storage : &own_;
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
    chunks_.clear();
    ranges_.clear();
    base_ = 0;
    sorted_ = true;
    sawEnd_ = false;
    kept_ = true;
    lineNo_ = 0;
    err_ = Error::None;
    errLine_ = 0;
    errAddr_ = 0;
    if (sizeHint)
        reserveMore(sizeHint);
}

bool Image::grow(size_t n)
{
    if (!kept_)
        return false;
    const size_t want = std::max({size_ + n, 2 * capacity_, size_t(65536)});
    uint8_t *p = store_->resize(want);
    if (!p) {
        // Keep checking the file; the caller learns from dataKept() that the bytes are gone.
        kept_ = false;
        return false;
    }
    data_ = p;
    capacity_ = want;
    return true;
}

bool Image::extendLast(uint64_t addr, size_t count)
{
    if (chunks_.empty())
        return false;
    Chunk &last = chunks_.back();
    if (addr != last.addr + last.length || last.offset + last.length != size_ ||
        addr + count > kAddressSpace)
        return false;
    last.length += count;
    return true;
}

bool Image::record(const uint8_t *rec, bool inPlace)
{
    const size_t count = rec[0];
    const uint32_t offset = (uint32_t(rec[1]) << 8) | rec[2];
    const uint8_t type = rec[3];
    const uint8_t *payload = rec + 4;
    switch (type) {
    case 0x00: {
        if (count == 0)
            break;
        const uint64_t addr = base_ + offset;
        if (addr + count > kAddressSpace)
            return fail(Error::BeyondAddressSpace, lineNo_, addr);
        if (!extendLast(addr, count)) {
            if (!chunks_.empty()) {
                const Chunk &last = chunks_.back();
                if (addr < last.addr + last.length) {
                    if (addr + count > last.addr)
                        return fail(Error::Overlap, lineNo_, std::max(addr, last.addr));
                    sorted_ = false;
                }
            }
            chunks_.push_back(Chunk{addr, size_, count});
        }
        if (!inPlace && reserveMore(count))
            std::memcpy(data_ + size_, payload, count);
        size_ += count;
        break;
    }
    case 0x01:
        if (count != 0 || offset != 0)
            return fail(Error::BadAddressRecord, lineNo_);
        sawEnd_ = true;
        break;
    case 0x02:
        if (count != 2 || offset != 0)
            return fail(Error::BadAddressRecord, lineNo_);
        base_ = ((uint64_t(payload[0]) << 8) | payload[1]) << 4;
        break;
    case 0x04:
        if (count != 2 || offset != 0)
            return fail(Error::BadAddressRecord, lineNo_);
        base_ = ((uint64_t(payload[0]) << 8) | payload[1]) << 16;
        break;
    case 0x03:
    case 0x05:
        // Start addresses do not place data.
        if (count != 4 || offset != 0)
            return fail(Error::BadAddressRecord, lineNo_);
        break;
    default:
        return fail(Error::UnknownType, lineNo_);
    }
    return true;
}

// One line [p, lineEnd) with every check in the order that names the first fault.
bool Image::slowLine(const char *p, const char *lineEnd)
{
    // Trailing blanks and the CR of CR LF files are not part of the record.
    while (lineEnd > p && (lineEnd[-1] == '\r' || lineEnd[-1] == ' ' || lineEnd[-1] == '\t'))
        --lineEnd;
    if (lineEnd == p)
        return true;
    if (*p != ':')
        return fail(Error::NoColon, lineNo_);
    const char *d = p + 1;
    const size_t digits = size_t(lineEnd - d);
    if (digits % 2 != 0)
        return fail(Error::OddDigits, lineNo_);
    const size_t nbytes = digits / 2;
    uint8_t rec[5 + 255];
    if (nbytes < 5)
        return fail(Error::TooShort, lineNo_);
    if (nbytes > sizeof rec)
        return fail(Error::LengthMismatch, lineNo_);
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
        return fail(Error::BadDigit, lineNo_);
    if (size_t(rec[0]) + 5 != nbytes)
        return fail(Error::LengthMismatch, lineNo_);
    if (sum != 0)
        return fail(Error::BadChecksum, lineNo_);
    return record(rec, false);
}

bool Image::feed(const char *text, size_t length, bool last, size_t &used)
{
    used = 0;
    if (err_ != Error::None)
        return false;
    const uint16_t *tab = pairTable();
    const char *p = text;
    const char *const stop = text + length;
    while (p < stop && !sawEnd_) {
        // The common case first: a record whose line ends where its byte count says, with
        // valid digits and checksum; the data bytes are decoded straight into the storage.
        // Anything else goes through slowLine, which names the fault exactly.
        const size_t avail = size_t(stop - p);
#if defined(__SSE2__)
        // Full 16-byte records, the bulk of a file, in one piece.
        if (avail >= 49 && p[0] == ':' && p[1] == '1' && p[2] == '0') {
            const char *q = p + 43;
            while (q < stop && (*q == '\r' || *q == ' ' || *q == '\t'))
                ++q;
            uint8_t rec[24];
            unsigned sum = 0;
            if (q < stop && *q == '\n' && decodeFullRecord(p + 1, rec, sum) && uint8_t(sum) == 0) {
                ++lineNo_;
                p = q + 1;
                if (rec[3] == 0 && extendLast(base_ + ((uint32_t(rec[1]) << 8) | rec[2]), 16)) {
                    if (reserveMore(16))
                        std::memcpy(data_ + size_, rec + 4, 16);
                    size_ += 16;
                    continue;
                }
                if (!record(rec, false))
                    return false;
                continue;
            }
        }
#endif
        if (avail >= 11 && p[0] == ':') {
            const unsigned count = pairAt(tab, p + 1);
            const size_t len = 1 + 2 * (size_t(count) + 5);
            if (count < 0x100 && avail >= len) {
                const char *q = p + len;
                while (q < stop && (*q == '\r' || *q == ' ' || *q == '\t'))
                    ++q;
                const char *next =
                    q < stop && *q == '\n' ? q + 1 : (q == stop && last ? stop : nullptr);
                uint8_t rec[5 + 255];
                rec[0] = uint8_t(count);
                unsigned bad = 0;
                for (int i = 1; i < 4; ++i) {
                    const unsigned v = pairAt(tab, p + 1 + 2 * i);
                    bad |= v;
                    rec[i] = uint8_t(v);
                }
                const bool inPlace = rec[3] == 0 && count > 0 && reserveMore(count);
                if (next && bad < 0x100) {
                    uint8_t *out = inPlace ? data_ + size_ : rec + 4;
                    const char *d = p + 9;
                    unsigned sum = count + rec[1] + rec[2] + rec[3];
                    if (count == 16) {
                        if (!decode16(tab, d, out, sum))
                            bad |= 0x100;
                    } else {
                        for (unsigned i = 0; i < count; ++i) {
                            const unsigned v = pairAt(tab, d + 2 * i);
                            bad |= v;
                            out[i] = uint8_t(v);
                            sum += v;
                        }
                    }
                    const unsigned check = pairAt(tab, d + 2 * count);
                    bad |= check;
                    sum += check;
                    if (bad < 0x100 && uint8_t(sum) == 0) {
                        ++lineNo_;
                        p = next;
                        // A data record that continues the last one only extends it.
                        if (inPlace &&
                            extendLast(base_ + ((uint32_t(rec[1]) << 8) | rec[2]), count)) {
                            size_ += count;
                            continue;
                        }
                        if (!record(rec, inPlace))
                            return false;
                        continue;
                    }
                }
            }
        }
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', avail));
        if (!nl && !last)
            break; // the line goes on in the next piece
        ++lineNo_;
        if (!slowLine(p, nl ? nl : stop))
            return false;
        p = nl ? nl + 1 : stop;
    }
    used = sawEnd_ ? length : size_t(p - text);
    return true;
}

bool Image::finish()
{
    if (err_ != Error::None)
        return false;
    if (!sawEnd_)
        return fail(Error::NoEndRecord, lineNo_ + 1);
    uint64_t at = 0;
    if (!sorted_ && !chunks::sortApart(chunks_, &at))
        return fail(Error::Overlap, 0, at);
    chunks::joinRanges(chunks_, ranges_);
    return true;
}

bool Image::layOutInPlace()
{
    if (err_ != Error::None || !sorted_ || !kept_)
        return false;
    if (ranges_.empty())
        return true;
    const uint64_t lo = lowest();
    const size_t span = size_t(end() - lo);
    if (span > capacity_ || span < capacity_) {
        // Every data byte lies inside the span, so the bytes kept survive the resize.
        uint8_t *p = store_->resize(span);
        if (!p)
            return false;
        data_ = p;
        capacity_ = span;
    }
    // In ascending order every chunk's place lies at or after where it is kept, so moving
    // the last first never overwrites one not yet moved.
    for (size_t i = chunks_.size(); i-- > 0;) {
        const Chunk &c = chunks_[i];
        const size_t to = size_t(c.addr - lo);
        if (to != c.offset)
            std::memmove(data_ + to, data_ + c.offset, c.length);
    }
    size_t at = 0;
    for (const Chunk &c : chunks_) {
        const size_t to = size_t(c.addr - lo);
        if (to > at)
            std::memset(data_ + at, 0xFF, to - at);
        at = to + c.length;
    }
    chunks_.clear();
    size_ = 0;
    return true;
}

void Image::fill(uint64_t from, uint8_t *out) const
{
    fill(from, end(), out);
}

void Image::fill(uint64_t from, uint64_t to, uint8_t *out) const
{
    // Without the bytes (the storage gave up) only the erased value can be given.
    chunks::fill(kept_ ? chunks_ : std::vector<Chunk>(), data_, from, to, out);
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

// One data record of 16 bytes at a 16-bit offset, for 8-bit chars with SSE2: the record
// lines are most of a file, and this writes each one's 32 data digits in a few
// instructions. False where it does not apply (the caller writes the record itself).
template <typename C>
inline bool putFullRecord(const uint8_t *, uint32_t, const char *, size_t, C *&)
{
    return false;
}

#if defined(__SSE2__)
template <>
inline bool putFullRecord<char>(const uint8_t *src, uint32_t offset, const char *eol, size_t eolLen,
                                char *&p)
{
    static constexpr Pairs<char> tbl{};
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
    const __m128i nib = _mm_set1_epi8(0x0F);
    const __m128i hi = _mm_and_si128(_mm_srli_epi16(v, 4), nib);
    const __m128i lo = _mm_and_si128(v, nib);
    auto ascii = [](__m128i x) {
        const __m128i letters =
            _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(9)), _mm_set1_epi8(7));
        return _mm_add_epi8(_mm_add_epi8(x, _mm_set1_epi8('0')), letters);
    };
    const __m128i sums = _mm_sad_epu8(v, _mm_setzero_si128());
    const unsigned dataSum =
        unsigned(_mm_cvtsi128_si32(sums)) + unsigned(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    const uint8_t sum = uint8_t(16 + (offset >> 8) + (offset & 0xFF) + dataSum);
    p[0] = ':';
    p[1] = '1';
    p[2] = '0';
    std::memcpy(p + 3, tbl.pair[uint8_t(offset >> 8)], 2);
    std::memcpy(p + 5, tbl.pair[uint8_t(offset)], 2);
    p[7] = '0';
    p[8] = '0';
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 9), ascii(_mm_unpacklo_epi8(hi, lo)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 25), ascii(_mm_unpackhi_epi8(hi, lo)));
    std::memcpy(p + 41, tbl.pair[uint8_t(-sum)], 2);
    p += 43;
    for (size_t i = 0; i < eolLen; ++i)
        *p++ = eol[i];
    return true;
}
#endif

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
        if (k == 16 && putFullRecord(src, offset, eol, eolLen, p)) {
            src += 16;
            offset += 16;
            continue;
        }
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

bool writeHex386Into(const uint8_t *data, size_t length, uint32_t startAddr, const char *eol,
                     const std::function<char *(size_t)> &room,
                     const std::function<bool(size_t)> &wrote)
{
    if (uint64_t(startAddr) + length > kAddressSpace)
        return false;
    const size_t eolLen = std::strlen(eol);
    const size_t most = hex386BlockText(eolLen);
    bool ok = true;
    forEachBlock(length, startAddr, [&](size_t pos, size_t n, uint32_t upper, uint32_t offset) {
        char *at = ok ? room(most) : nullptr;
        ok = at && wrote(size_t(writeBlock(data + pos, n, upper, offset, eol, eolLen, at) - at));
    });
    if (!ok)
        return false;
    const std::string last = std::string(":00000001FF") + eol;
    char *at = room(last.size());
    if (!at)
        return false;
    std::memcpy(at, last.data(), last.size());
    return wrote(last.size());
}

bool writeHex386Stream(const uint8_t *data, size_t length, uint32_t startAddr, const char *eol,
                       const std::function<bool(const char *, size_t)> &sink)
{
    std::vector<char> buf(hex386BlockText(std::strlen(eol)));
    return writeHex386Into(
        data, length, startAddr, eol, [&](size_t) { return buf.data(); },
        [&](size_t k) { return sink(buf.data(), k); });
}

} // namespace ihex
