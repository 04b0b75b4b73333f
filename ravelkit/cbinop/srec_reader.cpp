#include "cbinop/srec_reader.h"

#include "cbinop/hex_decode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

namespace srec
{

namespace
{

constexpr uint64_t kAddressSpace = 0x100000000ull;

// Address bytes of record types 0 to 9 (S4 is reserved: 0).
constexpr int kAddrBytes[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};

// The first '\n' in [p, end), or nullptr; records are short, so a call to memchr per line
// costs more than the scan.
inline const char *findNewline(const char *p, const char *end)
{
#if defined(__SSE2__)
    const __m128i nl = _mm_set1_epi8('\n');
    for (; end - p >= 16; p += 16) {
        const int m = _mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), nl));
        if (m)
            return p + __builtin_ctz(unsigned(m));
    }
#endif
    for (; p < end; ++p)
        if (*p == '\n')
            return p;
    return nullptr;
}

// Copies a record's few data bytes without a call.
inline void copyBytes(uint8_t *to, const uint8_t *from, size_t n)
{
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i)));
#endif
    for (; i < n; ++i)
        to[i] = from[i];
}

inline char *putByte(char *out, uint8_t b, unsigned &sum)
{
    std::memcpy(out, hextab::kPairs.pair[b], 2);
    sum += b;
    return out + 2;
}

// One record of type t with an address of addrBytes bytes and the payload of n (at most
// 32) bytes at out, which has room for it; returns the end of the record.
char *putRecord(char *out, char t, int addrBytes, uint32_t addr, const uint8_t *data, size_t n,
                const char *eol, size_t eolLen)
{
    unsigned sum = 0;
    *out++ = 'S';
    *out++ = t;
    out = putByte(out, uint8_t(addrBytes + n + 1), sum);
    for (int i = addrBytes - 1; i >= 0; --i)
        out = putByte(out, uint8_t(addr >> (8 * i)), sum);
    for (size_t i = 0; i < n; ++i)
        out = putByte(out, data[i], sum);
    unsigned ignored = 0;
    out = putByte(out, uint8_t(~sum), ignored);
    std::memcpy(out, eol, eolLen);
    return out + eolLen;
}

} // namespace

bool Reader::fail(Error e, size_t line, uint64_t addr)
{
    err_ = e;
    errLine_ = line;
    errAddr_ = addr;
    size_ = 0;
    chunks_.clear();
    runs_.clear();
    return false;
}

bool Reader::longLine(const char *p, size_t lineNo)
{
    // The same order of checks as a line of any length, up to where its length tells.
    if (*p != 'S')
        return fail(Error::NoS, lineNo);
    if (p[1] < '0' || p[1] > '9' || p[1] == '4')
        return fail(Error::UnknownType, lineNo);
    if (sawEnd_)
        return fail(Error::DataAfterEnd, lineNo);
    return fail(Error::LengthMismatch, lineNo);
}

bool Reader::grow(size_t n)
{
    const size_t want = std::max({size_ + n, 2 * capacity_, size_t(65536)});
    uint8_t *p = store_->resize(want);
    if (!p)
        return false;
    data_ = p;
    capacity_ = want;
    return true;
}

bool Reader::data(uint32_t addr, const uint8_t *bytes, size_t count, size_t lineNo)
{
    if (uint64_t(addr) + count > kAddressSpace)
        return fail(Error::LengthMismatch, lineNo, addr);
    if (size_ + count > maxBytes_)
        return fail(Error::TooLarge, lineNo, addr);
    if (size_ + count > capacity_ && !grow(count))
        return fail(Error::TooLarge, lineNo, addr);
    copyBytes(data_ + size_, bytes, count);
    // Records usually follow each other: lengthen the last chunk (whose bytes always end
    // the storage).
    if (!chunks_.empty() && chunks_.back().addr + chunks_.back().length == addr) {
        chunks_.back().length += count;
    } else {
        if (!chunks_.empty() && addr < chunks_.back().addr + chunks_.back().length)
            sorted_ = false;
        chunks_.push_back(Chunk{addr, size_, count});
    }
    size_ += count;
    return true;
}

bool Reader::line(const char *p, const char *end, size_t lineNo)
{
    if (size_t(end - p) > kLongestLine)
        return longLine(p, lineNo);
    while (end > p && (end[-1] == '\r' || end[-1] == ' ' || end[-1] == '\t'))
        --end;
    if (p == end)
        return true;
    if (*p != 'S')
        return fail(Error::NoS, lineNo);
    if (end - p < 2 || p[1] < '0' || p[1] > '9' || p[1] == '4')
        return fail(Error::UnknownType, lineNo);
    if (sawEnd_)
        return fail(Error::DataAfterEnd, lineNo);
    const int type = p[1] - '0';
    p += 2;
    const size_t digits = size_t(end - p);
    if (digits % 2)
        return fail(Error::OddDigits, lineNo);
    const size_t n = digits / 2;
    uint8_t rec[256];
    if (n > sizeof rec)
        return fail(Error::LengthMismatch, lineNo);
    // 16 bytes at a time, then one pair of digits at a time.
    unsigned sum = 0, bad = 0;
    const uint16_t *tab = hextab::pairTable();
    size_t i = 0;
    for (; i + 16 <= n; i += 16)
        if (!hextab::decode16(tab, p + 2 * i, rec + i, sum))
            return fail(Error::BadDigit, lineNo);
    for (; i < n; ++i) {
        const unsigned v = hextab::pairAt(tab, p + 2 * i);
        bad |= v;
        rec[i] = uint8_t(v);
        sum += v & 0xFF;
    }
    if (bad >= 0x100)
        return fail(Error::BadDigit, lineNo);
    const int ab = kAddrBytes[type];
    if (n < size_t(ab) + 2)
        return fail(Error::TooShort, lineNo);
    if (rec[0] != n - 1)
        return fail(Error::LengthMismatch, lineNo);
    // The checksum is the ones' complement of the sum of the count, address and data bytes.
    if (uint8_t(sum) != 0xFF)
        return fail(Error::BadChecksum, lineNo);
    uint32_t addr = 0;
    for (int i = 0; i < ab; ++i)
        addr = (addr << 8) | rec[1 + i];
    const uint8_t *payload = rec + 1 + ab;
    const size_t count = n - 2 - size_t(ab);
    switch (type) {
    case 0:
        header_.assign(payload, payload + count);
        return true;
    case 1:
    case 2:
    case 3:
        ++dataRecords_;
        return count == 0 || data(addr, payload, count, lineNo);
    case 5:
    case 6:
        if (count != 0 || addr != (dataRecords_ & (type == 5 ? 0xFFFFu : 0xFFFFFFu)))
            return fail(Error::CountMismatch, lineNo);
        return true;
    default: // 7, 8, 9
        if (count != 0)
            return fail(Error::LengthMismatch, lineNo);
        start_ = addr;
        sawEnd_ = true;
        return true;
    }
}

void Reader::begin(size_t maxBytes, ihex::Storage *storage, size_t sizeHint)
{
    store_ = storage ? storage : &own_;
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
    chunks_.clear();
    runs_.clear();
    header_.clear();
    start_ = 0;
    dataRecords_ = 0;
    maxBytes_ = maxBytes;
    lineNo_ = 0;
    sorted_ = true;
    sawEnd_ = false;
    err_ = Error::None;
    errLine_ = 0;
    errAddr_ = 0;
    // Room for all the data the text can hold at once, so that the usual file is never
    // moved while it grows (untouched room costs no memory).
    sizeHint = std::min(sizeHint, maxBytes);
    if (sizeHint)
        grow(sizeHint);
}

bool Reader::feed(const char *text, size_t length, bool last, size_t &used)
{
    used = 0;
    if (err_ != Error::None)
        return false;
    const char *p = text, *end = text + length;
    while (p < end) {
        const char *nl = findNewline(p, end);
        if (!nl && !last) {
            // An unfinished line: handed again with more text, unless no record is that long.
            if (size_t(end - p) > kLongestLine)
                return longLine(p, ++lineNo_);
            break;
        }
        const char *le = nl ? nl : end;
        if (!line(p, le, ++lineNo_))
            return false;
        p = nl ? nl + 1 : end;
    }
    used = size_t(p - text);
    return true;
}

bool Reader::finish()
{
    if (err_ != Error::None)
        return false;
    uint64_t at = 0;
    if (!sorted_ && !chunks::sortApart(chunks_, &at))
        return fail(Error::Overlap, 0, at);
    chunks::joinRanges(chunks_, runs_);
    return true;
}

bool Reader::parse(const char *text, size_t length, size_t maxBytes)
{
    begin(maxBytes);
    size_t used = 0;
    return feed(text, length, true, used) && finish();
}

void Reader::fill(uint64_t from, uint64_t to, uint8_t *out) const
{
    chunks::fill(chunks_, data_, from, to, out);
}

std::vector<Segment> Reader::segments() const
{
    std::vector<Segment> out;
    for (const Run &r : runs_) {
        Segment s;
        s.addr = uint32_t(r.first);
        s.data.resize(size_t(r.end - r.first));
        fill(r.first, r.end, s.data.data());
        out.push_back(std::move(s));
    }
    return out;
}

std::string Reader::errorText() const
{
    const std::string line = errLine_ ? "line " + std::to_string(errLine_) + ": " : "";
    switch (err_) {
    case Error::None:
        return std::string();
    case Error::NoS:
        return line + "record does not start with 'S'";
    case Error::UnknownType:
        return line + "unknown record type";
    case Error::OddDigits:
        return line + "odd number of hex digits";
    case Error::BadDigit:
        return line + "not a hex digit";
    case Error::TooShort:
        return line + "record too short";
    case Error::LengthMismatch:
        return line + "byte count does not match the record";
    case Error::BadChecksum:
        return line + "checksum error";
    case Error::CountMismatch:
        return line + "record count does not match the data records";
    case Error::Overlap: {
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%08llX", static_cast<unsigned long long>(errAddr_));
        return std::string("data given twice at address ") + buf;
    }
    case Error::DataAfterEnd:
        return line + "record after the end record";
    case Error::TooLarge:
        return line + "too much data";
    }
    return std::string();
}

bool fitsAddressSpace(const std::vector<Span> &spans)
{
    for (const Span &s : spans)
        if (uint64_t(s.addr) + s.length > kAddressSpace)
            return false;
    return true;
}

bool writeSrecInto(const std::vector<Span> &spans, const char *eol,
                   const std::function<char *(size_t)> &room,
                   const std::function<bool(size_t)> &wrote)
{
    if (!fitsAddressSpace(spans))
        return false;
    uint64_t top = 0;
    for (const Span &s : spans)
        top = std::max<uint64_t>(top, uint64_t(s.addr) + s.length);
    const uint64_t last = top ? top - 1 : 0;
    const int ab = last <= 0xFFFF ? 2 : last <= 0xFFFFFF ? 3 : 4;
    const char dataType = char('1' + (ab - 2));
    constexpr size_t kPerRecord = 32;
    const size_t eolLen = std::strlen(eol);
    // The longest record: 'S', type, count, 4 address bytes, 32 data bytes, checksum, eol.
    const size_t longest = 2 + 2 * (1 + 4 + kPerRecord + 1) + eolLen;
    const size_t block = srecBlockText(std::strlen(eol));
    char *start = room(block);
    if (!start)
        return false;
    char *p = start, *stop = start + block - longest;
    // The block so far goes out; the next one starts.
    auto next = [&]() {
        if (!wrote(size_t(p - start)))
            return false;
        start = p = room(block);
        stop = start ? start + block - longest : nullptr;
        return start != nullptr;
    };
    p = putRecord(p, '0', 2, 0, nullptr, 0, eol, eolLen);
    uint64_t records = 0;
    for (const Span &s : spans) {
        for (size_t off = 0; off < s.length; off += kPerRecord) {
            if (p > stop && !next())
                return false;
            p = putRecord(p, dataType, ab, uint32_t(s.addr + off), s.data + off,
                          std::min(kPerRecord, s.length - off), eol, eolLen);
            ++records;
        }
    }
    // The count and end records fit in what the last data record left.
    if (p > stop && !next())
        return false;
    if (records <= 0xFFFF)
        p = putRecord(p, '5', 2, uint32_t(records), nullptr, 0, eol, eolLen);
    else if (records <= 0xFFFFFF)
        p = putRecord(p, '6', 3, uint32_t(records), nullptr, 0, eol, eolLen);
    const uint32_t first = spans.empty() ? 0 : spans.front().addr;
    p = putRecord(p, char('9' - (ab - 2)), ab, first, nullptr, 0, eol, eolLen);
    return wrote(size_t(p - start));
}

bool writeSrecStream(const std::vector<Span> &spans, const char *eol, const TextSink &sink)
{
    std::vector<char> buf(srecBlockText(std::strlen(eol)));
    return writeSrecInto(
        spans, eol, [&](size_t) { return buf.data(); },
        [&](size_t k) { return sink(buf.data(), k); });
}

bool writeSrec(const std::vector<Span> &spans, const char *eol, std::string &out)
{
    if (!fitsAddressSpace(spans))
        return false;
    size_t bytes = 0;
    for (const Span &s : spans)
        bytes += s.length;
    // Each record of 32 bytes takes at most 82 characters and the line end.
    out.reserve(out.size() + (bytes / 32 + spans.size() + 4) * (12 + std::strlen(eol)) + 2 * bytes);
    return writeSrecStream(spans, eol, [&out](const char *text, size_t n) {
        out.append(text, n);
        return true;
    });
}

} // namespace srec
