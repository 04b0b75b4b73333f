// The multi-core model: values from and to the area's bytes, the key rules, fields by name.
#include "MccModel.h"
#include "fixture.h"
#include "mcc_area.h"

#include <gtest/gtest.h>

namespace
{

using namespace mccfx;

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
    EXPECT_EQ(e.value("SM2_PUB_KEY"), chipSm2Text());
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
    expectWordsSwapped(be.second, img);
}

TEST(MccModel, KeyLengths)
{
    struct K {
        QString text;
        bool written;
        QString error;
    };
    const QString d32 = sm4Digits();
    const std::vector<K> keys = {
        {"0x" + d32.toLower(), true, ""},
        {d32.toLower(), true, ""},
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
        expectKeyCase(r, e.errors, k.written, k.error);
    }
}

TEST(MccModel, WrongSizedImagesChangeNothing)
{
    Model e;
    ASSERT_TRUE(e.m.load(makerDescription()));
    ASSERT_TRUE(e.m.fromBytes(chipArea()));
    QByteArray shortImg = erasedArea();
    shortImg.chop(1);
    EXPECT_FALSE(e.m.fromBytes(shortImg));
    EXPECT_FALSE(e.m.fromBytes(erasedArea() + "x"));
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
        {"CORE0_FLASH_OFFSET", "0xFFFFF", true, ""}, // the widest value of its 20 bits
        {"CORE0_FLASH_OFFSET", "0x2000", true, ""},
        {"CORE0_FLASH_OFFSET", "zz", false, "CORE0_FLASH_OFFSET takes a hex number"},
        {"RISCV_SEC_OPT", "off", true, ""},
        {"RISCV_SEC_OPT", "perhaps", false, "RISCV_SEC_OPT takes on or off"},
        {"CORE1_AHB_ACC.13", "off", true, ""},
        {"CORE1_AHB_ACC.99", "off", false, "CORE1_AHB_ACC.99 takes on or off"},
        {"FLASH_BLK_USR_ID.3", "0x1f", true, ""},
        // Values wider than the field (20 bits; the list 8 bits) are refused, not cut.
        {"CORE0_FLASH_OFFSET", "0x100000", false,
         "CORE0_FLASH_OFFSET takes a value from 0x0 to 0xfffff; 0x100000 is out of range"},
        {"FLASH_BLK_USR_ID.3", "0x100", false,
         "FLASH_BLK_USR_ID.3 takes a value from 0x0 to 0xff; 0x100 is out of range"},
        {"FLASH_BLK_USR_ID", "0x1FF", false,
         "FLASH_BLK_USR_ID takes a value from 0x0 to 0xff; 0x1ff is out of range"},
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
    QByteArray expect = editedArea();
    expect.replace(0x40, 16, QByteArray::fromHex("00112233445566778899AABBCCDDEEFF"));
    EXPECT_EQ(r.second.toHex(), expect.toHex());
}

} // namespace
