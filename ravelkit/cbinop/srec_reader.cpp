#include "cbinop/srec_reader.h"

#include "cbinop/hex_tables.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace srec
{

namespace
{

constexpr uint64_t kAddressSpace = 0x100000000ull;

// Address bytes of record types 0 to 9 (S4 is reserved: 0).
constexpr int kAddrBytes[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};

int nibble(char c)
{
    const uint8_t v = hextab::kNibbles.v[uint8_t(c)];
    return (v & 0xF0) ? -1 : v;
}

void putByte(std::string &out, uint8_t b, uint8_t &sum)
{
    out.push_back(hextab::kDigits[b >> 4]);
    out.push_back(hextab::kDigits[b & 0xF]);
    sum = uint8_t(sum + b);
}

// One record of type t with an address of addrBytes bytes and the payload.
void putRecord(std::string &out, char t, int addrBytes, uint32_t addr, const uint8_t *data,
               size_t n, const char *eol)
{
    uint8_t sum = 0;
    out.push_back('S');
    out.push_back(t);
    putByte(out, uint8_t(addrBytes + n + 1), sum);
    for (int i = addrBytes - 1; i >= 0; --i)
        putByte(out, uint8_t(addr >> (8 * i)), sum);
    for (size_t i = 0; i < n; ++i)
        putByte(out, data[i], sum);
    uint8_t ignored = 0;
    putByte(out, uint8_t(~sum), ignored);
    out.append(eol);
}

} // namespace

bool Reader::fail(Error e, size_t line, uint64_t addr)
{
    err_ = e;
    errLine_ = line;
    errAddr_ = addr;
    segs_.clear();
    return false;
}

bool Reader::line(const char *p, const char *end, size_t lineNo)
{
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
    uint8_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const int hi = nibble(p[2 * i]), lo = nibble(p[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return fail(Error::BadDigit, lineNo);
        rec[i] = uint8_t((hi << 4) | lo);
        sum = uint8_t(sum + rec[i]);
    }
    const int ab = kAddrBytes[type];
    if (n < size_t(ab) + 2)
        return fail(Error::TooShort, lineNo);
    if (rec[0] != n - 1)
        return fail(Error::LengthMismatch, lineNo);
    // The checksum is the ones' complement of the sum of the count, address and data bytes.
    if (sum != 0xFF)
        return fail(Error::BadChecksum, lineNo);
    uint32_t addr = 0;
    for (int i = 0; i < ab; ++i)
        addr = (addr << 8) | rec[1 + i];
    const uint8_t *data = rec + 1 + ab;
    const size_t count = n - 2 - size_t(ab);
    switch (type) {
    case 0:
        header_.assign(data, data + count);
        return true;
    case 1:
    case 2:
    case 3: {
        ++dataRecords_;
        if (count == 0)
            return true;
        if (uint64_t(addr) + count > kAddressSpace)
            return fail(Error::LengthMismatch, lineNo, addr);
        if (kept_ + count > maxBytes_)
            return fail(Error::TooLarge, lineNo, addr);
        kept_ += count;
        // Records usually follow each other: lengthen the last run.
        if (!segs_.empty() && segs_.back().end() == addr) {
            segs_.back().data.insert(segs_.back().data.end(), data, data + count);
            return true;
        }
        Segment s;
        s.addr = addr;
        if (segs_.empty())
            s.data.reserve(firstRoom_);
        s.data.assign(data, data + count);
        segs_.push_back(std::move(s));
        return true;
    }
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

bool Reader::parse(const char *text, size_t length, size_t maxBytes)
{
    segs_.clear();
    header_.clear();
    start_ = 0;
    dataRecords_ = 0;
    kept_ = 0;
    maxBytes_ = maxBytes;
    // A data record's text is at least twice its data bytes.
    firstRoom_ = std::min(length / 2, maxBytes);
    sawEnd_ = false;
    err_ = Error::None;
    errLine_ = 0;
    errAddr_ = 0;
    const char *p = text, *end = text + length;
    size_t lineNo = 0;
    while (p < end) {
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        const char *le = nl ? nl : end;
        if (!line(p, le, ++lineNo))
            return false;
        p = nl ? nl + 1 : end;
    }
    // Runs in ascending order, none overlapping, adjacent ones joined.
    std::stable_sort(segs_.begin(), segs_.end(),
                     [](const Segment &a, const Segment &b) { return a.addr < b.addr; });
    std::vector<Segment> joined;
    for (Segment &s : segs_) {
        if (!joined.empty() && joined.back().end() > s.addr)
            return fail(Error::Overlap, 0, s.addr);
        if (!joined.empty() && joined.back().end() == s.addr)
            joined.back().data.insert(joined.back().data.end(), s.data.begin(), s.data.end());
        else
            joined.push_back(std::move(s));
    }
    segs_ = std::move(joined);
    return true;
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

bool writeSrec(const std::vector<Span> &spans, const char *eol, std::string &out)
{
    uint64_t top = 0;
    size_t bytes = 0;
    for (const Span &s : spans) {
        if (uint64_t(s.addr) + s.length > kAddressSpace)
            return false;
        top = std::max<uint64_t>(top, uint64_t(s.addr) + s.length);
        bytes += s.length;
    }
    const uint64_t last = top ? top - 1 : 0;
    const int ab = last <= 0xFFFF ? 2 : last <= 0xFFFFFF ? 3 : 4;
    const char dataType = char('1' + (ab - 2));
    constexpr size_t kPerRecord = 32;
    const size_t eolLen = std::strlen(eol);
    out.reserve(out.size() + (bytes / kPerRecord + spans.size() + 4) * (4 + 2 * (ab + 1) + eolLen) +
                2 * bytes);
    putRecord(out, '0', 2, 0, nullptr, 0, eol);
    uint64_t records = 0;
    for (const Span &s : spans) {
        for (size_t off = 0; off < s.length; off += kPerRecord) {
            putRecord(out, dataType, ab, uint32_t(s.addr + off), s.data + off,
                      std::min(kPerRecord, s.length - off), eol);
            ++records;
        }
    }
    if (records <= 0xFFFF)
        putRecord(out, '5', 2, uint32_t(records), nullptr, 0, eol);
    else if (records <= 0xFFFFFF)
        putRecord(out, '6', 3, uint32_t(records), nullptr, 0, eol);
    const uint32_t start = spans.empty() ? 0 : spans.front().addr;
    putRecord(out, char('9' - (ab - 2)), ab, start, nullptr, 0, eol);
    return true;
}

} // namespace srec
