// The multi-core model: values from and to the area's bytes, the key rules, fields by name.
#include "core/MccModel.h"
#include "fixture.h"

#include <gtest/gtest.h>

namespace
{

QString makerDescription()
{
    return QString::fromLocal8Bit(qgetenv("ZELVO_SOURCE_DIR")) +
           "/data/zelvo_config/config/xml/zelvo32v103.xml";
}

void putWord(QByteArray &img, int off, uint32_t w)
{
    for (int i = 0; i < 4; ++i)
        img[off + i] = char((w >> (8 * i)) & 0xFF);
}

// The MCC area of a Zelvo32V103 as the chip holds it (layout of the maker's data sheet).
QByteArray chipArea()
{
    QByteArray img(0x100, char(0xFF));
    for (int i = 0; i < 64; ++i)
        img[i] = char(i * 3 + 1); // SM2_PUB_KEY
    for (int i = 0; i < 16; ++i)
        img[0x40 + i] = char(0xF0 - i); // SM4_KEY
    putWord(img, 0x50, 0xFFF12345);     // CORE0_FLASH_OFFSET bits 19-0, upper bits as read
    putWord(img, 0x54, 0xABCD0400);     // CORE1_RAM_OFFSET bits 15-0
    putWord(img, 0x58, 0x123456A5);     // RISCV_SEC_OPT on
    for (int k = 0; k < 13; ++k)        // flash-block lists (the last word is spare)
        putWord(img, 0x60 + 4 * k, 0xFFFF0000u | (uint32_t(0x1357 * (k + 1)) & 0xFFFF));
    for (int i = 0; i < 16; ++i)
        img[0x94 + i] = char(0x10 + i); // FLASH_BLK_USR_ID
    for (int k = 0; k < 4; ++k)
        putWord(img, 0xA4 + 4 * k, 0x55AA0000u | (uint32_t(0x0F0F << k) & 0xFFFF));
    const int rows[6] = {23, 22, 14, 23, 22, 14};
    for (int k = 0; k < 6; ++k)
        putWord(img, 0xB4 + 4 * k, 0xA5A5A5A5u ^ (1u << rows[k]));
    putWord(img, 0xCC, 0x0BADF00D); // beyond every field
    return img;
}

struct Model {
    zcore::MccModel m;
    QStringList errors;
    Model()
    {
        m.err = [this](const QString &t) { errors << t; };
    }
    QString value(const QString &line) const
    {
        for (const QString &l : m.valueLines())
            if (l.startsWith(line + QLatin1Char('=')))
                return l.mid(line.size() + 1);
        return QStringLiteral("<none>");
    }
};

TEST(MccModel, RoundTripOfTheChipsArea)
{
    Model e;
    ASSERT_TRUE(e.m.load(makerDescription())) << e.errors.join('\n');
    const QByteArray img = chipArea();
    ASSERT_TRUE(e.m.fromBytes(img));
    QString sm2 = "0x";
    for (int i = 0; i < 64; ++i)
        sm2 += QStringLiteral("%1").arg(i * 3 + 1, 2, 16, QLatin1Char('0')).toUpper();
    EXPECT_EQ(e.value("SM2_PUB_KEY"), sm2);
    EXPECT_EQ(e.value("CORE0_FLASH_OFFSET"), "0x12345");
    EXPECT_EQ(e.value("CORE1_RAM_OFFSET"), "0x400");
    EXPECT_EQ(e.value("RISCV_SEC_OPT"), "on");
    EXPECT_EQ(e.value("FLASH_BLK_USR_ID.0"), "0x10");
    EXPECT_EQ(e.value("FLASH_BLK_USR_ID.15"), "0x1F");
    // FLASH_BLK_CACHEABLE word 0x1357: block 0 on, block 3 off, block 12 on.
    EXPECT_EQ(e.value("FLASH_BLK_CACHEABLE.0"), "on");
    EXPECT_EQ(e.value("FLASH_BLK_CACHEABLE.3"), "off");
    EXPECT_EQ(e.value("FLASH_BLK_CACHEABLE.12"), "on");

    const auto le = e.m.toBytes(QSysInfo::LittleEndian);
    ASSERT_TRUE(le.first) << e.errors.join('\n');
    EXPECT_EQ(le.second.toHex(), img.toHex());
    const auto be = e.m.toBytes(QSysInfo::BigEndian);
    ASSERT_TRUE(be.first);
    for (int k = 0; k < img.size(); k += 4)
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(be.second[k + i], img[k + 3 - i]) << k;
}

TEST(MccModel, KeyLengths)
{
    struct K {
        QString text;
        bool written;
        QString error;
    };
    const QString d32 = "00112233445566778899AABBCCDDEEFF";
    const std::vector<K> keys = {
        {"0x" + d32.toLower(), true, ""},
        {"0x" + d32.left(31).toLower(), false,
         "[SM4_KEY]: The total length of hexadecimal data string is not a multiple of 2!"},
        {"0x" + d32.left(30).toLower(), false,
         "The input data length of [SM4_KEY] field is incorrect!"},
    };
    for (const K &k : keys) {
        SCOPED_TRACE(k.text.toStdString());
        Model e;
        ASSERT_TRUE(e.m.load(makerDescription()));
        ASSERT_TRUE(e.m.fromBytes(chipArea()));
        std::get<MccLongKeyField>(e.m.records["SM4_KEY"]).Value = k.text;
        std::get<MccValueField>(e.m.records["CORE1_RAM_OFFSET"]).Value = "0x1";
        const auto r = e.m.toBytes();
        ASSERT_TRUE(r.first); // a bad key is skipped, the rest is still written
        EXPECT_EQ(uint8_t(r.second[0x54]), 0x01);
        const QByteArray key = r.second.mid(0x40, 16);
        if (k.written) {
            EXPECT_EQ(key.toHex().toUpper(), d32.toLatin1());
            EXPECT_TRUE(e.errors.isEmpty());
        } else {
            EXPECT_EQ(key, chipArea().mid(0x40, 16));
            EXPECT_EQ(e.errors, QStringList({k.error}));
        }
    }
}

TEST(MccModel, WrongSizedImagesChangeNothing)
{
    Model e;
    ASSERT_TRUE(e.m.load(makerDescription()));
    ASSERT_TRUE(e.m.fromBytes(chipArea()));
    QByteArray shortImg(0x100, char(0xFF));
    shortImg.chop(1);
    EXPECT_FALSE(e.m.fromBytes(shortImg));
    EXPECT_FALSE(e.m.fromBytes(QByteArray(0x100, char(0xFF)) + "x"));
    EXPECT_EQ(e.value("CORE0_FLASH_OFFSET"), "0x12345");
    EXPECT_EQ(e.m.toBytes().second.toHex(), chipArea().toHex());
}

TEST(MccModel, FieldsByName)
{
    Model e;
    ASSERT_TRUE(e.m.load(makerDescription()));
    ASSERT_TRUE(e.m.fromBytes(chipArea()));
    struct Case {
        const char *name, *value;
        bool ok;
        const char *error;
    };
    const Case cases[] = {
        {"CORE0_FLASH_OFFSET", "0x2000", true, ""},
        {"CORE0_FLASH_OFFSET", "zz", false, "CORE0_FLASH_OFFSET takes a hex number"},
        {"RISCV_SEC_OPT", "off", true, ""},
        {"RISCV_SEC_OPT", "perhaps", false, "RISCV_SEC_OPT takes on or off"},
        {"CORE1_AHB_ACC.13", "off", true, ""},
        {"CORE1_AHB_ACC.99", "off", false, "CORE1_AHB_ACC.99 takes on or off"},
        {"FLASH_BLK_USR_ID.3", "0x1f", true, ""},
        {"SM4_KEY", "0x1234", false, "The input data length of [SM4_KEY] field is incorrect!"},
        {"SM4_KEY", "0x00112233445566778899AABBCCDDEEXX", false,
         "Input format error for [SM4_KEY]!"},
        {"SM4_KEY", "00112233445566778899AABBCCDDEEFF", true, ""},
        {"NO_FIELD", "1", false, "No multi-core field named NO_FIELD"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString why;
        EXPECT_EQ(e.m.setByName(c.name, c.value, &why), c.ok);
        EXPECT_EQ(why, QString::fromLatin1(c.error));
    }
    const auto r = e.m.toBytes();
    ASSERT_TRUE(r.first) << e.errors.join('\n');
    QByteArray expect = chipArea();
    expect[0x94 + 3] = char(0x1F);
    putWord(expect, 0xBC, (0xA5A5A5A5u ^ (1u << 14)) & ~(1u << 13));
    expect[0x58] = char(0xFF);
    putWord(expect, 0x50, 0xFFF02000);
    expect.replace(0x40, 16, QByteArray::fromHex("00112233445566778899AABBCCDDEEFF"));
    EXPECT_EQ(r.second.toHex(), expect.toHex());
}

} // namespace
