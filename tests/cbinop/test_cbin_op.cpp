#include "cbinop/cbin_op.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace cbin_op;

TEST(CbinOp, ShiftsStayInWidth)
{
    EXPECT_EQ(0xF0, uint8_left_move(0xFF, 4));
    EXPECT_EQ(0x0F, uint8_right_move(0xFF, 4));
    EXPECT_EQ(0, uint8_left_move(0xFF, 8));
    EXPECT_EQ(0xFF00, uint16_left_move(0xFFFF, 8));
    EXPECT_EQ(0, uint16_right_move(0xFFFF, 16));
    EXPECT_EQ(0x80000000u, uint32_left_move(1, 31));
    EXPECT_EQ(0u, uint32_left_move(1, 32));
    EXPECT_EQ(0u, uint32_right_move(0xFFFFFFFF, 40));
    EXPECT_EQ(0x04, uint8_and(0x0C, 0x06));
}

TEST(CbinOp, Inversions)
{
    EXPECT_EQ(std::make_pair(uint8_t(0xF0), QString("F0")), uint8_bitwise_invert(0x0F));
    EXPECT_EQ(std::make_pair(uint16_t(0xFFFE), QString("FFFE")), uint16_bitwise_invert(1));
    EXPECT_EQ(std::make_pair(uint32_t(0x0000FFFF), QString("0000FFFF")),
              uint32_bitwise_invert(0xFFFF0000));

    struct Case {
        uint32_t value;
        int width;
        uint32_t result;
        const char *text;
    } cases[] = {
        {0x0F, 8, 0xF0, "F0"},           {0x0F, 12, 0xFF0, "0FF0"},
        {0x0F, 20, 0xFFFF0, "000FFFF0"}, {0x0, 1, 0x1, "01"},
        {0x0, 16, 0xFFFF, "FFFF"},       {0x0, 32, 0xFFFFFFFF, "FFFFFFFF"},
        {0x12345678, 9, 0x187, "0187"},  {0x12345678, 17, 0x1A987, "0001A987"},
    };
    for (const Case &c : cases) {
        const auto r = bitwise_invert_spec_wdth(c.value, c.width);
        EXPECT_EQ(c.result, r.first) << c.width;
        EXPECT_EQ(QString(c.text), r.second) << c.width;
    }
}

TEST(CbinOp, Combinations)
{
    EXPECT_EQ(0x1234, uint8s_to_uint16(0x34, 0x12));
    EXPECT_EQ(0x12345678u, uint8s_to_uint32(0x78, 0x56, 0x34, 0x12));
    EXPECT_EQ(0x0807060504030201ull, uint8s_to_uint64(1, 2, 3, 4, 5, 6, 7, 8));
    EXPECT_EQ(QByteArray("\x12\x34", 2), u16_to_u8s_msb(0x1234));
    EXPECT_EQ(QByteArray("\x78\x56\x34\x12", 4), u32_to_u8s_lsb(0x12345678));
    EXPECT_EQ(QByteArray("\x12\x34\x56\x78", 4), u32_to_u8s_msb(0x12345678));
}

TEST(CbinOp, HexTexts)
{
    EXPECT_EQ("0A", bin2hex_8(0xA));
    EXPECT_EQ("A", bin2hex_8(0xA, 0));
    EXPECT_EQ("00FF", bin2hex_16(0xFF));
    EXPECT_EQ("FF", u16_to_hex_str(0xFF, 0));
    EXPECT_EQ("08000000", bin2hex_32(0x8000000));
    EXPECT_EQ("8000000", u32_to_hex_str(0x8000000, 0));
    EXPECT_EQ("0", u32_to_hex_str(0, 0));
}

TEST(CbinOp, DataBits)
{
    EXPECT_EQ(std::make_pair(uint32_t(0x12), QString("00000012")),
              read_u32_databits(0x12345678, 8, 24));
    EXPECT_EQ(std::make_pair(uint32_t(0x0F), QString("0000000F")),
              write_u32_databits(0xFF, 4, 4, 0));
    EXPECT_EQ(0xFFFFFFFFu, read_u32_databits(0xFFFFFFFF, 32, 0).first);
    EXPECT_EQ(0xA5A5A5A5u, write_u32_databits(0, 32, 0, 0xA5A5A5A5).first);
}

TEST(CbinOp, PureHexStrings)
{
    EXPECT_EQ("", bin_data_to_hex_str(QByteArray()));
    EXPECT_EQ("01ABFF", bin_data_to_hex_str(QByteArray("\x01\xAB\xFF", 3)));
    EXPECT_EQ("01 ", bin_data_to_hex_str(QByteArray("\x01", 1), true));
    EXPECT_EQ("00 FF ", bin_data_to_hex_str(QByteArray("\x00\xFF", 2), true));

    const std::pair<int, QByteArray> failure{-1, QByteArray("0")};
    EXPECT_EQ(failure, hex_pure_str_to_bin(""));
    EXPECT_EQ(failure, hex_pure_str_to_bin("123"));
    EXPECT_EQ(failure, hex_pure_str_to_bin("zz"));
    EXPECT_EQ(std::make_pair(1, QByteArray("\x00\xFF", 2)), hex_pure_str_to_bin("00ff"));
    EXPECT_EQ(std::make_pair(1, QByteArray("\xAB\xCD", 2)), hex_pure_str_to_bin("AbcD"));

    // Round trip over every byte value.
    QByteArray all(256, '\0');
    for (int i = 0; i < 256; ++i)
        all[i] = char(i);
    EXPECT_EQ(std::make_pair(1, all), hex_pure_str_to_bin(bin_data_to_hex_str(all)));
}

TEST(CbinOp, FileToHexString)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("a.bin");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("\x10\x20", 2));
    f.close();
    EXPECT_EQ("1020", bin_file_to_hex_str(path));
    EXPECT_EQ("10 20 ", bin_file_to_hex_str(path, true));
    EXPECT_EQ("", bin_file_to_hex_str(dir.filePath("missing.bin")));
    // A file whose text cannot exist in one QString is refused before it is read (a
    // sparse file, so nothing is written to disk).
    QFile huge(dir.filePath("huge.bin"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(qint64(600) * 1024 * 1024));
    huge.close();
    EXPECT_EQ("", bin_file_to_hex_str(huge.fileName()));
}
