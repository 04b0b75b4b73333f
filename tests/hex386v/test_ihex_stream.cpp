// The reader fed in pieces, as files are read block by block, against one parse of the
// whole text: the same verdict, line, address, ranges and bytes for every way of cutting
// the text, on well-formed files and on each kind of fault. Also the image laid out in
// the parser's own storage.
#include "cbinop/ihex_reader.h"

#include "../support/pieces.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

struct Outcome {
    bool ok = false;
    ihex::Error error = ihex::Error::None;
    size_t line = 0;
    uint64_t address = 0;
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    std::vector<uint8_t> bytes;
    bool operator==(const Outcome &o) const
    {
        return ok == o.ok && error == o.error && line == o.line && address == o.address &&
               ranges == o.ranges && bytes == o.bytes;
    }
};

Outcome describe(ihex::Image &img, bool ok)
{
    Outcome r;
    r.ok = ok;
    r.error = img.error();
    r.line = img.errorLine();
    r.address = img.errorAddress();
    for (const ihex::Range &x : img.ranges())
        r.ranges.emplace_back(x.first, x.end);
    if (ok && !img.empty()) {
        r.bytes.resize(size_t(img.end() - img.lowest()));
        img.fill(img.lowest(), r.bytes.data());
    }
    return r;
}

// The text handed over in pieces, as files are read block by block.
Outcome streamed(const std::string &text, size_t piece)
{
    ihex::Image img;
    img.begin();
    const bool ok = feedInPieces(img, text, piece) && img.finish();
    return describe(img, ok);
}

std::string record16(uint16_t offset, uint8_t from)
{
    uint8_t sum = uint8_t(16 + (offset >> 8) + (offset & 0xFF));
    char buf[64];
    std::string s = ":10";
    std::snprintf(buf, sizeof buf, "%04X00", offset);
    s += buf;
    for (int i = 0; i < 16; ++i) {
        const uint8_t b = uint8_t(from + 7 * i);
        sum = uint8_t(sum + b);
        std::snprintf(buf, sizeof buf, "%02X", b);
        s += buf;
    }
    std::snprintf(buf, sizeof buf, "%02X", uint8_t(-sum));
    return s + buf;
}

const std::string kEnd = ":00000001FF";

struct Case {
    const char *name;
    std::string text;
};

std::vector<Case> cases()
{
    const std::string a = record16(0x0000, 1), b = record16(0x0010, 50), c = record16(0x0040, 99);
    std::string badSum = b;
    badSum[badSum.size() - 1] = badSum.back() == '0' ? '1' : '0';
    std::string badDigit = b;
    badDigit[20] = 'G';
    std::string lower = a;
    for (char &ch : lower)
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return {
        {"lf", ":020000040800F2\n" + a + "\n" + b + "\n" + kEnd + "\n"},
        {"crlf and blanks", ":020000040800F2\r\n" + a + " \t\r\n\r\n" + b + "\r\n" + kEnd + "\r\n"},
        {"lower case digits", lower + "\n" + kEnd + "\n"},
        {"hole between records", a + "\n" + c + "\n" + kEnd + "\n"},
        {"records out of order", c + "\n" + a + "\n" + b + "\n" + kEnd + "\n"},
        {"short and segment records",
         ":020000021000EC\n:0300300002337A1E\n:02000000AABB99\n" + kEnd + "\n"},
        {"no line end at the end", a + "\n" + kEnd},
        {"text after the end record is ignored", a + "\n" + kEnd + "\nnot hex at all\n"},
        {"wrong checksum in a full record", a + "\n" + badSum + "\n" + kEnd + "\n"},
        {"bad digit in a full record", a + "\n" + badDigit + "\n" + kEnd + "\n"},
        {"garbage after a record", a + "xyz\n" + kEnd + "\n"},
        {"carriage return inside a line", a + "\r" + b + "\n" + kEnd + "\n"},
        {"odd digits", a + "0\n" + kEnd + "\n"},
        {"no colon", "10" + a.substr(1) + "\n" + kEnd + "\n"},
        {"too short", ":00000001\n"},
        {"length mismatch", ":0F" + a.substr(3) + "\n" + kEnd + "\n"},
        {"overlap in order", a + "\n" + a + "\n" + kEnd + "\n"},
        {"overlap out of order", b + "\n" + a + "\n" + record16(0x0008, 3) + "\n" + kEnd + "\n"},
        {"no end record", a + "\n" + b + "\n"},
        {"empty text", ""},
        {"beyond the address space",
         ":02000004FFFFFC\n:10FFF800" + a.substr(9) + "\n" + kEnd + "\n"},
    };
}

TEST(IhexStream, AnyCuttingGivesTheSameOutcomeAsOneParse)
{
    for (const Case &c : cases()) {
        ihex::Image whole;
        const bool ok = whole.parse(c.text.data(), c.text.size());
        const Outcome want = describe(whole, ok);
        for (size_t piece : {size_t(1), size_t(2), size_t(3), size_t(7), size_t(16), size_t(44),
                             size_t(45), size_t(100), c.text.size() + 1}) {
            EXPECT_TRUE(streamed(c.text, piece) == want)
                << c.name << ", pieces of " << piece << ": " << whole.errorText();
        }
    }
}

TEST(IhexStream, FaultsAreNamedAtTheirLine)
{
    const std::string a = record16(0, 1);
    std::string bad = record16(0x10, 2);
    bad[bad.size() - 2] = bad[bad.size() - 2] == 'F' ? 'E' : 'F';
    const std::string text = ":020000040800F2\n" + a + "\n" + bad + "\n" + kEnd + "\n";
    ihex::Image img;
    ASSERT_FALSE(img.parse(text.data(), text.size()));
    EXPECT_EQ(img.error(), ihex::Error::BadChecksum);
    EXPECT_EQ(img.errorLine(), 3u);
}

class Buffer : public ihex::Storage
{
public:
    explicit Buffer(size_t limit = SIZE_MAX) : limit_(limit) {}
    uint8_t *resize(size_t n) override
    {
        if (n > limit_)
            return nullptr;
        bytes.resize(n);
        return bytes.data();
    }
    std::vector<uint8_t> bytes;

private:
    size_t limit_;
};

TEST(IhexStream, ImageLaidOutInTheCallersStorage)
{
    for (const Case &c : cases()) {
        ihex::Image ref;
        if (!ref.parse(c.text.data(), c.text.size()) || ref.empty())
            continue;
        const Outcome want = describe(ref, true);
        Buffer buf;
        ihex::Image img;
        img.begin(&buf);
        size_t used = 0;
        ASSERT_TRUE(img.feed(c.text.data(), c.text.size(), true, used) && img.finish()) << c.name;
        // The segment case gives its later record a lower address.
        const std::string name = c.name;
        const bool inOrder = name != "records out of order" && name != "short and segment records";
        ASSERT_EQ(img.layOutInPlace(), inOrder) << c.name;
        if (inOrder) {
            EXPECT_EQ(buf.bytes, want.bytes) << c.name;
        }
    }
}

TEST(IhexStream, StorageThatCannotGrowStillChecksTheWholeFile)
{
    std::string text;
    for (uint16_t off = 0; off < 0x400; off += 16)
        text += record16(off, uint8_t(off)) + "\n";
    Buffer small(100);
    ihex::Image img;
    img.begin(&small);
    size_t used = 0;
    ASSERT_TRUE(img.feed((text + kEnd + "\n").data(), text.size() + kEnd.size() + 1, true, used));
    ASSERT_TRUE(img.finish());
    EXPECT_FALSE(img.dataKept());
    EXPECT_FALSE(img.layOutInPlace());
    ASSERT_EQ(img.ranges().size(), 1u);
    EXPECT_EQ(img.end(), 0x400u);
    std::vector<uint8_t> out(0x400, 0);
    img.fill(0, out.data());
    EXPECT_EQ(out, std::vector<uint8_t>(0x400, 0xFF)) << "no bytes it does not have";
    // A fault after the storage gave up is still found.
    const std::string overlap = text + record16(0x20, 9) + "\n" + kEnd + "\n";
    ihex::Image again;
    again.begin(&small);
    EXPECT_FALSE(again.feed(overlap.data(), overlap.size(), true, used));
    EXPECT_EQ(again.error(), ihex::Error::Overlap);
}

} // namespace
