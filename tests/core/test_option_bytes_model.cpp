// The option-bytes model: word map, values from and to the area's bytes, the complement
// rule, read-protection level and Level 2, fields by name.
#include "fixture.h"
#include "option_area.h"
#include "zelvo32_inf/OptionBytesModel.h"

#include <gtest/gtest.h>

namespace
{

struct Model {
    DescFixture fx;
    OptionBytesModel m;
    QStringList errors;

    Model()
    {
        m.err = [this](const QString &t) { errors << t; };
    }
    bool load(const QString &fields)
    {
        fx.setup(fields);
        return m.load(QStringLiteral("CHIP"), fx.linkPath(), fx.descDir());
    }
    OptFieldState &state(const char *name)
    {
        return m.states[m.indexOf(QString::fromLatin1(name))];
    }
    int valueIndex(const char *field, const char *text) const
    {
        const auto &f = std::get<OptFieldWithValueList>(*m.fields.find(QString::fromLatin1(field)));
        for (int i = 0; i < f.Values.size(); ++i)
            if (f.Values[i].TextShow == QLatin1String(text))
                return i;
        return -1;
    }
};

using namespace optfx;

TEST(OptionBytesModel, WordMapAndImageSizes)
{
    Model e;
    ASSERT_TRUE(e.load(fx::rdp3()));
    auto m = e.m.wordsFromBytes(erased(16));
    ASSERT_TRUE(m.first);
    EXPECT_EQ(m.second.keys(), QList<uint32_t>({0x1FFFF800, 0x1FFFF804, 0x1FFFF808, 0x1FFFF80C}));
    EXPECT_FALSE(e.m.wordsFromBytes(erased(14)).first);
    EXPECT_EQ(e.errors.value(0), "The byte size of OPT FLASH area is not a multiple of 4!");
    OptWordMap gap{{0x1FFFF800, 1}, {0x1FFFF808, 2}};
    EXPECT_FALSE(e.m.bytesFromWords(gap).first);
    EXPECT_EQ(e.errors.value(1), "Unable to find Addr [0x1ffff804] in user option datas dict!");
}

TEST(OptionBytesModel, ComplementFailureGivesDefaults)
{
    Model e;
    ASSERT_TRUE(e.load(fx::boolField("B", 0, true, "false") + fx::svalue("S") + fx::udatas()));
    QByteArray img = erased();
    img[2] = char(0x01); // USER byte 0x01 with complement 0xFF: mismatch
    img[8] = char(0x12);
    img[9] = char(0x34); // IWDG-like byte without complement
    img[12] = char(0x56);
    img[13] = char(0xA9); // valid complement
    ASSERT_TRUE(e.m.readFlash(img).ok);
    EXPECT_FALSE(e.state("B").on); // default false, bit says 1
    EXPECT_EQ(e.state("S").text, "0xFF");
    EXPECT_EQ(e.state("UD").texts.value(0), "0x56");
}

TEST(OptionBytesModel, WriteKeepsUncoveredBitsAndRefreshesComplements)
{
    Model e;
    ASSERT_TRUE(e.load(mergeFields()));
    const QByteArray img = countingArea();
    ASSERT_TRUE(e.m.readFlash(img).ok);
    e.state("RDP").index = e.valueIndex("RDP", "Level 1");
    e.state("B").on = false;
    e.state("WRPs").bits = {true, false, false};
    e.state("S").text = "0x5_A";
    e.state("UD").texts[0] = "0xC3";
    const auto merged = e.m.toBytes(img);
    ASSERT_TRUE(merged.first) << e.errors.join('\n');
    ASSERT_EQ(merged.second.size(), 16);
    EXPECT_EQ(merged.second.toHex(), mergedArea().toHex());
    // Read back, the written values come out (their complements match now).
    ASSERT_TRUE(e.m.readFlash(merged.second).ok);
    EXPECT_EQ(e.m.rdpLevelText(), "Level 1");
    EXPECT_FALSE(e.state("B").on);
    EXPECT_EQ(e.state("S").text, "0x5A");
}

TEST(OptionBytesModel, BadTextsWriteNothing)
{
    Model e;
    ASSERT_TRUE(e.load(fx::udatas() + fx::svalue("S")));
    e.state("UD").texts[0] = "FF";
    auto r = e.m.toBytes(erased());
    EXPECT_FALSE(r.first);
    EXPECT_TRUE(r.second.isEmpty());
    EXPECT_EQ(e.errors.value(0), "[Data0] format error in [UD]");
    e.state("UD").texts[0] = "0xFF";
    e.state("S").text = "12";
    EXPECT_FALSE(e.m.toBytes(erased()).first);
    EXPECT_EQ(e.errors.value(1), "Input format error for [S]!");
}

TEST(OptionBytesModel, ReadProtectionLevelsAndLevel2)
{
    Model e;
    ASSERT_TRUE(e.load(fx::rdp3()));
    QByteArray img = erased();
    ASSERT_TRUE(e.m.readFlash(img).ok);
    EXPECT_EQ(e.m.rdpLevelText(), "Level 0"); // erased: complement fails, the default
    putOpt(img, 0, 0xCC);
    ASSERT_TRUE(e.m.readFlash(img).ok);
    EXPECT_EQ(e.m.rdpLevelText(), "Level 2");
    EXPECT_TRUE(OptionBytesModel::isLevel2Text(e.m.rdpLevelText()));
    putOpt(img, 0, 0x77); // a value no entry names: level 1 of the three
    ASSERT_TRUE(e.m.readFlash(img).ok);
    EXPECT_EQ(e.m.rdpLevelText(), "Level 1");
    EXPECT_FALSE(OptionBytesModel::isLevel2Text(e.m.rdpLevelText()));
    ASSERT_TRUE(e.m.readRegs({{0x4002201C, 0x3u << 1}}).ok);
    EXPECT_EQ(e.m.rdpLevelText(), "Level 2");
    EXPECT_TRUE(e.m.isReadProtectedByRegValue(0x1u << 1));
    EXPECT_FALSE(e.m.isReadProtectedByRegValue(0xFFFFFFF9u));
}

TEST(OptionBytesModel, FieldsByName)
{
    Model e;
    ASSERT_TRUE(e.load(mergeFields()));
    struct Case {
        const char *name, *value;
        bool ok;
        const char *error;
    };
    const Case cases[] = {
        {"B", "off", true, ""},
        {"B", "maybe", false, "B takes on or off"},
        {"RDP", "level 1", true, ""},
        {"RDP", "Level 7", false, "RDP takes one of: Level 0, Level 1, Level 2"},
        {"S", "0xFF", true, ""}, // the widest value of its 8 bits
        {"S", "0x3C", true, ""},
        {"S", "60", false, "S takes a hex number"},
        // A value wider than the field's bits is refused, never cut to them.
        {"S", "0x100", false, "S takes a value from 0x0 to 0xff (8 bits); 0x100 does not fit"},
        {"S", "0xFFFFFFFF", false,
         "S takes a value from 0x0 to 0xff (8 bits); 0xffffffff does not fit"},
        {"S", "0x100000000", false, "S takes a hex number"},
        {"WRPs.SEC1", "on", true, ""},
        {"WRPs.SEC9", "on", false, "No option field named WRPs.SEC9"},
        {"UD.Data0", "0x7E", true, ""},
        {"UD.Data0", "0x1234", false,
         "UD.Data0 takes a value from 0x0 to 0xff (8 bits); 0x1234 does not fit"},
        {"UD", "0x7E", false, "No option field named UD"},
        {"NOPE", "1", false, "No option field named NOPE"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString why;
        EXPECT_EQ(e.m.setByName(c.name, c.value, &why), c.ok);
        EXPECT_EQ(why, QString::fromLatin1(c.error));
    }
    const QStringList lines = e.m.valueLines();
    for (const char *l :
         {"B=off", "RDP=Level 1", "S=0x3C", "WRPs.SEC0=off", "WRPs.SEC1=on", "UD.Data0=0x7E"})
        EXPECT_TRUE(lines.contains(QString::fromLatin1(l))) << l << "\n" << lines.join('\n');
}

TEST(OptionBytesModel, Zelvo32M0ARoundTrip)
{
    OptionBytesModel m;
    QStringList errs;
    m.err = [&errs](const QString &t) { errs << t; };
    ASSERT_TRUE(m.load("Zelvo32M0A", makerXmlDir() + "/mcu_inf_link.xml", makerXmlDir()))
        << errs.join('\n');
    EXPECT_EQ(m.mcuInf.optFlashSize, 0x18);
    EXPECT_FALSE(m.mcuInf.optFlashReadableByDebuggerWhenRDP);
    const QByteArray img = zelvo32M0AArea();
    ASSERT_TRUE(m.readFlash(img).ok) << errs.join('\n');
    const QStringList lines = m.valueLines();
    for (const char *l : {"RDP=Level 1", "WDG_SW=off", "nRST_STOP=on", "nRST_STDBY=off",
                          "BOOT_SEL=on", "BOR_LEV=2.2 V", "IWDG_RLD=0x80", "WRPs.SEC0=on",
                          "WRPs.SEC4=off", "WRPs.SEC15=on", "UsrDatas.Data1=0x34"})
        EXPECT_TRUE(lines.contains(QString::fromLatin1(l))) << l << "\n" << lines.join('\n');
    const auto back = m.toBytes(img);
    ASSERT_TRUE(back.first) << errs.join('\n');
    EXPECT_EQ(back.second.toHex(), img.toHex());

    // Under read protection the registers hold the values.
    EXPECT_EQ(m.regAddrs, QVector<uint32_t>({0x4002201C, 0x40022020}));
    const uint32_t obr = kZelvo32M0AObr;
    ASSERT_TRUE(m.readRegs({{0x4002201C, obr}, {0x40022020, 0x7FF0}}).ok);
    EXPECT_EQ(m.rdpLevelText(), "Level 1");
    EXPECT_TRUE(m.isReadProtectedByRegValue(obr));
    EXPECT_FALSE(m.states[m.indexOf("IWDG_RLD")].read);
}

TEST(OptionBytesModel, Zelvo32V103RoundTrip)
{
    for (const char *part : {"Zelvo32V103", "Zelvo32V103N205"}) {
        SCOPED_TRACE(part);
        OptionBytesModel m;
        QStringList errs;
        m.err = [&errs](const QString &t) { errs << t; };
        ASSERT_TRUE(m.load(part, makerXmlDir() + "/mcu_inf_link.xml", makerXmlDir()))
            << errs.join('\n');
        EXPECT_TRUE(m.mcuInf.optFlashReadableByDebuggerWhenRDP);
        EXPECT_EQ(m.mcuInf.jlinkScriptFile,
                  QString(part) == "Zelvo32V103N205" ? "Zelvo32V103N205.JLinkScript" : "");
        const QByteArray img = zelvo32V103Area();
        ASSERT_TRUE(m.readFlash(img).ok) << errs.join('\n');
        EXPECT_EQ(m.rdpLevelText(), "Level 0");
        const QStringList lines = m.valueLines();
        for (const char *l : {"WRPs.SEC0=on", "WRPs.SEC1=off", "WRPs.SEC31=on"})
            EXPECT_TRUE(lines.contains(QString::fromLatin1(l))) << l;
        const auto back = m.toBytes(img);
        ASSERT_TRUE(back.first) << errs.join('\n');
        EXPECT_EQ(back.second.toHex(), img.toHex());
    }
}

} // namespace
