// The S-record reader fed in pieces, as files are read block by block: every way of cutting
// the text (down to one byte at a time) gives the verdict, the line and the data of one
// parse of the whole text, and the verdict and line each case is known to have.
#include "cbinop/srec_reader.h"

#include "../support/pieces.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{

struct Outcome {
    bool ok = false;
    srec::Error error = srec::Error::None;
    size_t line = 0;
    uint64_t address = 0;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> runs;
    std::vector<uint8_t> header;
    uint32_t start = 0;
    bool operator==(const Outcome &o) const
    {
        return ok == o.ok && error == o.error && line == o.line && address == o.address &&
               runs == o.runs && header == o.header && start == o.start;
    }
};

Outcome describe(const srec::Reader &r, bool ok)
{
    Outcome o;
    o.ok = ok;
    o.error = r.error();
    o.line = r.errorLine();
    o.address = r.errorAddress();
    for (const srec::Segment &s : r.segments())
        o.runs.emplace_back(s.addr, s.data);
    o.header = r.header();
    o.start = r.startAddress();
    return o;
}

// The text handed over in pieces, as the file reader does; never more than the longest
// line is left unparsed.
Outcome streamed(const std::string &text, size_t piece, size_t maxBytes)
{
    srec::Reader r;
    r.begin(maxBytes, nullptr, text.size() / 2);
    const bool ok = feedInPieces(r, text, piece, srec::kLongestLine) && r.finish();
    return describe(r, ok);
}

// A record of type t with an address of addrBytes bytes; sumFix is added to the checksum.
std::string record(char t, int addrBytes, uint32_t addr, const std::vector<uint8_t> &data,
                   int sumFix = 0)
{
    std::string s = "S";
    s += t;
    char buf[8];
    unsigned sum = 0;
    auto put = [&](uint8_t b) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        s += buf;
        sum += b;
    };
    put(uint8_t(addrBytes + data.size() + 1));
    for (int i = addrBytes - 1; i >= 0; --i)
        put(uint8_t(addr >> (8 * i)));
    for (uint8_t b : data)
        put(b);
    std::snprintf(buf, sizeof buf, "%02X", uint8_t(~sum + sumFix));
    return s + buf;
}

std::vector<uint8_t> bytes(size_t n, uint8_t from)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(from + 13 * i);
    return v;
}

struct Case {
    const char *name;
    std::string text;
    srec::Error error; // None: the text is read
    size_t line;       // the line the error names (0: none)
    size_t maxBytes = size_t(1) << 20;
};

std::vector<Case> cases()
{
    const std::string h = record('0', 2, 0, {'h', 'd', 'r'});
    const std::string a = record('3', 4, 0x08000000, bytes(32, 1));
    const std::string b = record('3', 4, 0x08000020, bytes(16, 7));
    const std::string c = record('3', 4, 0x08000100, bytes(5, 9));
    const std::string s1 = record('1', 2, 0x1234, bytes(3, 2));
    const std::string s2 = record('2', 3, 0x123456, bytes(20, 3));
    const std::string end = record('7', 4, 0x08000000, {});
    const std::string count3 = record('5', 2, 3, {});
    std::string badBlock = a, badTail = a;
    badBlock[20] = 'G'; // a digit inside the first 16 data bytes
    badTail[badTail.size() - 4] = 'x';
    std::string lower = a;
    for (char &ch : lower)
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
    lower[0] = 'S';
    const std::string longLine = a + std::string(srec::kLongestLine, ' ');
    return {
        {"lf", h + "\n" + a + "\n" + b + "\n" + c + "\n" + count3 + "\n" + end + "\n",
         srec::Error::None, 0},
        {"crlf and blanks", h + "\r\n" + a + " \t\r\n\r\n" + b + "\r\n" + end + "\r\n",
         srec::Error::None, 0},
        {"no line end at the end", h + "\n" + a + "\n" + end, srec::Error::None, 0},
        {"no end record", a + "\n" + b, srec::Error::None, 0},
        {"every address width", s1 + "\n" + s2 + "\n" + a + "\n", srec::Error::None, 0},
        {"lower case digits", lower + "\n", srec::Error::None, 0},
        {"records out of order", c + "\n" + b + "\n" + a + "\n" + end + "\n", srec::Error::None, 0},
        {"empty text", "", srec::Error::None, 0},
        {"checksum", h + "\n" + a + "\n" + record('3', 4, 0x08000020, bytes(16, 7), 1) + "\n",
         srec::Error::BadChecksum, 3},
        {"bad digit in a block of 16", h + "\n" + b + "\n" + badBlock + "\n", srec::Error::BadDigit,
         3},
        {"bad digit after the blocks", h + "\n" + badTail + "\n", srec::Error::BadDigit, 2},
        {"S4", h + "\n" + a + "\n" + "S4030000FC\n", srec::Error::UnknownType, 3},
        {"odd digits", a + "0\n", srec::Error::OddDigits, 1},
        {"no S", a + "\n" + b.substr(1) + "\n", srec::Error::NoS, 2},
        {"too short", "S30500000000\n", srec::Error::TooShort, 1},
        {"count record", a + "\n" + b + "\n" + record('5', 2, 3, {}) + "\n",
         srec::Error::CountMismatch, 3},
        {"overlap in order", a + "\n" + a + "\n", srec::Error::Overlap, 0},
        {"overlap out of order", c + "\n" + b + "\n" + record('3', 4, 0x08000010, bytes(24, 1)),
         srec::Error::Overlap, 0},
        {"data after the end", a + "\n" + end + "\n" + b + "\n", srec::Error::DataAfterEnd, 3},
        {"more data than allowed", a + "\n" + b + "\n" + c + "\n", srec::Error::TooLarge, 2, 40},
        {"a line longer than any record", h + "\n" + longLine + "\n" + b + "\n",
         srec::Error::LengthMismatch, 2},
    };
}

TEST(SrecStream, AnyCuttingGivesTheOutcomeOfOneParse)
{
    for (const Case &c : cases()) {
        srec::Reader whole;
        const bool ok = whole.parse(c.text.data(), c.text.size(), c.maxBytes);
        EXPECT_EQ(ok, c.error == srec::Error::None) << c.name << ": " << whole.errorText();
        EXPECT_EQ(whole.error(), c.error) << c.name;
        EXPECT_EQ(whole.errorLine(), c.line) << c.name;
        const Outcome want = describe(whole, ok);
        for (size_t piece : {size_t(1), size_t(2), size_t(3), size_t(7), size_t(16), size_t(47),
                             size_t(80), size_t(4096), c.text.size() + 1}) {
            // The long line is handed over again with each small piece: kept to a few.
            if (c.text.size() > 10000 && piece < 4096)
                continue;
            EXPECT_TRUE(streamed(c.text, piece, c.maxBytes) == want)
                << c.name << ", pieces of " << piece;
        }
    }
}

TEST(SrecStream, RunsAreJoinedAndFilledInAddressOrder)
{
    // Two records that meet, given in reverse, and one after a hole.
    const std::string text = record('3', 4, 0x100, bytes(4, 50)) + "\n" +
                             record('3', 4, 0xFC, bytes(4, 10)) + "\n" +
                             record('3', 4, 0x200, bytes(2, 90)) + "\n";
    srec::Reader r;
    ASSERT_TRUE(r.parse(text.data(), text.size()));
    EXPECT_FALSE(r.inAddressOrder());
    ASSERT_EQ(r.runs().size(), 2u);
    EXPECT_EQ(r.runs()[0].first, 0xFCu);
    EXPECT_EQ(r.runs()[0].end, 0x104u);
    std::vector<uint8_t> got(0x206 - 0xFC);
    r.fill(0xFC, 0x206, got.data());
    std::vector<uint8_t> want = bytes(4, 10);
    const std::vector<uint8_t> second = bytes(4, 50);
    want.insert(want.end(), second.begin(), second.end());
    want.resize(0x200 - 0xFC, 0xFF);
    want.push_back(90);
    want.push_back(90 + 13);
    want.resize(got.size(), 0xFF);
    EXPECT_EQ(got, want);
}

TEST(SrecStream, WrittenTextStreamsInBlocksAndReadsBack)
{
    // Two spans: the text is longer than one block of the writer, and the pieces it hands
    // over are the text writeSrec gives whole.
    const std::vector<uint8_t> d1 = bytes(70000, 1), d2 = bytes(33, 5);
    const std::vector<srec::Span> spans = {{0x08000000, d1.data(), d1.size()},
                                           {0x08100000, d2.data(), d2.size()}};
    std::string whole, pieces;
    size_t blocks = 0;
    ASSERT_TRUE(srec::writeSrec(spans, "\r\n", whole));
    ASSERT_TRUE(srec::writeSrecStream(spans, "\r\n", [&](const char *t, size_t n) {
        pieces.append(t, n);
        ++blocks;
        return true;
    }));
    EXPECT_EQ(pieces, whole);
    EXPECT_GT(blocks, 1u);
    srec::Reader r;
    ASSERT_TRUE(r.parse(whole.data(), whole.size())) << r.errorText();
    const std::vector<srec::Segment> segs = r.segments();
    ASSERT_EQ(segs.size(), 2u);
    EXPECT_EQ(segs[0].data, d1);
    EXPECT_EQ(segs[1].addr, 0x08100000u);
    EXPECT_EQ(segs[1].data, d2);
    // A sink that gives up stops the writer; data past 4 GiB is refused before any text.
    EXPECT_FALSE(srec::writeSrecStream(spans, "\n", [](const char *, size_t) { return false; }));
    const std::vector<srec::Span> past = {{0xFFFFFFF0u, d1.data(), 17}};
    bool called = false;
    EXPECT_FALSE(srec::writeSrecStream(past, "\n", [&](const char *, size_t) {
        called = true;
        return true;
    }));
    EXPECT_FALSE(called);
}

} // namespace
