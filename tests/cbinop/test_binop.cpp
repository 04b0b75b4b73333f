#include "cbinop/binop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

std::string format(const std::vector<uint8_t> &bytes, int little, int bits, size_t perRow)
{
    std::string out(bins2FormatHexStrLength(bytes.size(), bits), '?');
    EXPECT_EQ(1, bins2FormatHexStr(bytes.data(), bytes.size(), little, bits, &out[0], perRow));
    return out;
}

} // namespace

TEST(Binop, ScalarPrimitives)
{
    EXPECT_EQ(0x01, sum_uint8(0xFF, 0x02));
    EXPECT_EQ(0x34, low_8bits(0x1234));
    EXPECT_EQ(0x12, high_byte_in_u16(0x1234));
    EXPECT_EQ(0x34, low_byte_in_u16(0x1234));
    EXPECT_EQ(1, uint16_mod(10, 3));
    EXPECT_EQ(0, uint16_mod(10, 0)); // no division fault
    char t[9];
    EXPECT_EQ(0xF0, invert_from_uint8(0x0F, t));
    EXPECT_STREQ("F0", t);
    EXPECT_EQ(0xEDCB, invert_from_uint16(0x1234, t));
    EXPECT_STREQ("EDCB", t);
    EXPECT_EQ(0xFFFFFFFEu, invert_from_uint32(1, t));
    EXPECT_STREQ("FFFFFFFE", t);
    EXPECT_EQ(0xAB, hexstring_to_uint8("aB"));
}

TEST(Binop, HexTextPadding)
{
    struct Case {
        uint32_t value;
        int digits;
        int pad;
        const char *text;
    } cases[] = {
        {0x5, 2, 1, "05"},
        {0x5, 2, 0, "5"},
        {0x0, 2, 0, "0"},
        {0xAB, 2, 0, "AB"},
        {0x12, 4, 1, "0012"},
        {0x12, 4, 0, "12"},
        {0x1000, 4, 0, "1000"},
        {0x1, 8, 1, "00000001"},
        {0x8000000, 8, 0, "8000000"},
        {0x0, 8, 1, "00000000"},
        {0xFFFFFFFF, 8, 0, "FFFFFFFF"},
    };
    for (const Case &c : cases) {
        char t[9];
        int n = c.digits == 2   ? bin2hex_8(uint8_t(c.value), t, c.pad)
                : c.digits == 4 ? bin2hex_16(uint16_t(c.value), t, c.pad)
                                : bin2hex_32(c.value, t, c.pad);
        EXPECT_STREQ(c.text, t) << c.value;
        EXPECT_EQ(int(strlen(c.text)), n);
    }
}

TEST(Binop, BitFields)
{
    struct Case {
        uint32_t word, width, offset, value, readResult, writeResult;
    } cases[] = {
        {0x12345678, 8, 24, 0xAB, 0x12, 0xAB345678},
        {0x000000FF, 4, 4, 0, 0x0F, 0x0000000F},
        {0xDEADBEEF, 32, 0, 0x12345678, 0xDEADBEEF, 0x12345678}, // whole word, no overflow
        {0x80000000, 1, 31, 0, 1, 0},
        {0xFFFFFFFF, 3, 30, 0, 3, 0x3FFFFFFF},   // a field reaching past bit 31 is cut
        {0x00000000, 4, 8, 0xFF, 0, 0x00000F00}, // value cut to the width
    };
    for (const Case &c : cases) {
        char t[9];
        EXPECT_EQ(c.readResult, read_u32data_bits(c.word, c.width, c.offset, t));
        EXPECT_EQ(c.writeResult, write_u32data_bits(c.word, c.width, c.offset, c.value, t));
    }
}

TEST(Binop, ModbusCrc16)
{
    // The reference frame of the Modbus serial-line guide: 01 03 00 00 00 0A -> C5CD
    // (sent low byte first: C5 CD).
    const uint8_t frame[] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A};
    uint16_t crc = 0xFFFF;
    for (uint8_t b : frame)
        crc = crc16_update(crc, b);
    EXPECT_EQ(0xCDC5, crc);
    // CRC-16/MODBUS check value of "123456789".
    crc = 0xFFFF;
    for (char c : std::string("123456789"))
        crc = crc16_update(crc, uint8_t(c));
    EXPECT_EQ(0x4B37, crc);
}

TEST(Binop, OptionComplementCheck)
{
    struct Case {
        uint32_t word, offset;
        int result;
    } cases[] = {
        {0x000055AA, 0, 1},  {0x000055AA, 7, 1},  {0x55AA0000, 16, 1}, {0x55AAFFFF, 0, 0},
        {0x55AAFFFF, 16, 1}, {0xFFFFFFFF, 0, 0},  {0xFFFFFFFF, 16, 0}, {0x00000000, 0, 0},
        {0x00FF00FF, 8, 1},  {0xFF00FF00, 24, 1}, {0x12345678, 0, 0},  {0x000055AA, 32, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.result, usrOptFieldComplemenVerification(c.word, c.offset))
            << std::hex << c.word << " @" << std::dec << c.offset;
}

TEST(Binop, HexStringsToBinDatas)
{
    uint8_t out[4] = {};
    EXPECT_EQ(1, hexStringsToBinDatas("00ffA5", 6, out));
    EXPECT_EQ(0x00, out[0]);
    EXPECT_EQ(0xFF, out[1]);
    EXPECT_EQ(0xA5, out[2]);
    EXPECT_EQ(1, hexStringsToBinDatas("", 0, nullptr));
    EXPECT_NE(1, hexStringsToBinDatas("123", 3, out));
    EXPECT_NE(1, hexStringsToBinDatas("0g", 2, out));
    EXPECT_NE(1, hexStringsToBinDatas("0 ", 2, out));
}

TEST(Binop, FormatDisplayText)
{
    const std::vector<uint8_t> four = {0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ("04030201 ", format(four, 1, 32, 4));
    EXPECT_EQ("01020304 ", format(four, 0, 32, 4));
    EXPECT_EQ("2211 33", format({0x11, 0x22, 0x33}, 1, 16, 8));
    EXPECT_EQ("1122 33", format({0x11, 0x22, 0x33}, 0, 16, 8));
    EXPECT_EQ("01 02\n03 04\n", format(four, 1, 8, 2));
    EXPECT_EQ("0201\n0403\n", format(four, 1, 16, 1));
    // Trailing partial 32-bit group keeps the reversed order of what exists.
    EXPECT_EQ("04030201 070605", format({1, 2, 3, 4, 5, 6, 7}, 1, 32, 4));
    EXPECT_EQ("", format({}, 1, 32, 4));

    for (size_t len = 0; len < 20; ++len) {
        EXPECT_EQ(len * 3, bins2FormatHexStrLength(len, 8));
        EXPECT_EQ(len * 5 / 2, bins2FormatHexStrLength(len, 16));
        EXPECT_EQ(len * 9 / 4, bins2FormatHexStrLength(len, 32));
    }
    char out[8];
    EXPECT_EQ(0, bins2FormatHexStr(four.data(), 4, 1, 24, out, 4));
    EXPECT_EQ(0, bins2FormatHexStr(four.data(), 4, 1, 8, out, 0));
}

TEST(Binop, FormatWritesExactlyItsLength)
{
    // The output must fill exactly the announced length: a guard byte after it stays.
    std::vector<uint8_t> data(37);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7);
    for (int bits : {8, 16, 32}) {
        for (size_t len = 0; len <= data.size(); ++len) {
            const size_t n = bins2FormatHexStrLength(len, bits);
            std::string out(n + 1, '#');
            ASSERT_EQ(1, bins2FormatHexStr(data.data(), len, 1, bits, &out[0], 3));
            EXPECT_EQ('#', out[n]) << bits << " " << len;
            EXPECT_EQ(std::string::npos, out.substr(0, n).find('#')) << out.substr(0, n);
        }
    }
}
