#include "fixture.h"
#include "zelvo32_inf/McuDesReader.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{

struct LoadRun {
    bool ok = false;
    McuDes des;
    OptFieldList fields;
    QVector<uint32_t> regs;
    QStringList errors;
};

LoadRun load(const DescFixture &fx, const QString &part = QStringLiteral("CHIP"),
             McuDes start = McuDes())
{
    LoadRun r;
    r.des = start;
    r.ok = mcudes::loadMcuInfo(part, fx.linkPath(), fx.descDir(), r.des, r.fields, r.regs,
                               [&r](const QString &t) { r.errors << t; });
    return r;
}

std::string joined(const QStringList &l)
{
    return l.join(QLatin1Char('\n')).toStdString();
}

struct Case {
    const char *title;
    QString device; // link-file Device attributes
    QString fields; // option fields of the description
    bool ok;
    QString firstError; // exact text of the first report (empty: no report)
    std::function<void(const LoadRun &)> check;
};

const QString kFields = fx::rdp3() + fx::boolField(QStringLiteral("WDG_SW"), 0);

QString dev(const QString &extra)
{
    return QStringLiteral("Name=\"CHIP\" McuInfFile=\"chip.xml\" ") + extra;
}

QString wrpWithSize(const QString &size)
{
    return QStringLiteral("<WRPs FieldType=\"WRPs\" DefaultTrue=\"false\">"
                          "<ValueTrue FlashValue=\"0x0\" RegValue=\"0x0\"/>"
                          "<ValueFalse FlashValue=\"0x1\" RegValue=\"0x1\"/>"
                          "<WRP Name=\"S0\" FlashAddr=\"0x1FFFF804\" FlashBitOffset=\"0\" "
                          "FlashBitWidth=\"1\" StartAddr=\"0x08000000\" PrSize=\"%1\" Des_en=\"\" "
                          "Des_zh_cn=\"\"/></WRPs>")
        .arg(size);
}

std::vector<Case> cases()
{
    const QString eng = QStringLiteral("ENG_ID=\"0x1\" ");
    const QString fs = QStringLiteral("FlashSize=\"0x4000\" ");
    return {
        {"valid chip", dev(eng + fs + "FlashSizeRegAddr=\"0x1FFFF7CC\" DEV_ID=\"0x0440\""), kFields,
         true, QString(),
         [](const LoadRun &r) {
             EXPECT_EQ(r.des.partNumber, "CHIP");
             EXPECT_EQ(r.des.devID, "0x0440");
             EXPECT_EQ(r.des.mainFlashSize, 0x4000);
             EXPECT_EQ(r.des.sirvaneWrSizeOfMainFlash, 0x4000);
             EXPECT_EQ(r.des.mainFlashSizeRegAddr, 0x1FFFF7CC);
             EXPECT_EQ(r.des.UID_Addr, 0x1FFFF7AC);
             EXPECT_EQ(r.des.UID_BytesLen, 12);
             EXPECT_EQ(r.des.optFlashStartAddr, 0x1FFFF800);
             EXPECT_EQ(r.des.optFlashSize, 0x10);
             EXPECT_FALSE(r.des.optFlashReadableByDebuggerWhenRDP);
             EXPECT_EQ(r.des.maxOptFlashAddrForSirvane, 0x1FFFF80F);
             ASSERT_EQ(r.fields.fields.size(), 2);
             // One register address, listed once although two fields use it.
             EXPECT_EQ(r.regs, QVector<uint32_t>({0x4002201C}));
         }},
        {"DEV_ID None and empty leave the IDs empty",
         dev(eng + fs + "DEV_ID=\"None\" DEV_ID2=\"\""), kFields, true, QString(),
         [](const LoadRun &r) {
             EXPECT_TRUE(r.des.devID.isEmpty());
             EXPECT_TRUE(r.des.devID2.isEmpty());
         }},
        {"DEV_ID2 not hex",
         dev(eng + fs + "DEV_ID2=\"12\""),
         kFields,
         false,
         "[DEV_ID2] format error in 0th [Device] of [Devices]!",
         {}},
        {"ENG_ID None",
         dev(fs + "ENG_ID=\"None\""),
         kFields,
         false,
         "[ENG_ID] is None in 0th [Device] of [Devices]!",
         {}},
        {"ENG_ID absent",
         dev(fs),
         kFields,
         false,
         "Unable to find [ENG_ID] in 0th [Device] of [Devices]!",
         {}},
        {"FlashSize not a multiple of 4",
         dev(eng + "FlashSize=\"0x4002\""),
         kFields,
         false,
         "[FlashSize] error in 0th [Device] of [Devices]: [0x4002] is not a multiple of 4.",
         {}},
        {"FlashSize with upper-case 0X",
         dev(eng + "FlashSize=\"0X4000\""),
         kFields,
         false,
         "[FlashSize] error in 0th [Device] of [Devices]: Address format error: 0X4000.",
         {}},
        {"FlashSize absent",
         dev(eng),
         kFields,
         false,
         "Unable to find [FlashSize] in 0th [Device] of [Devices]!",
         {}},
        {"SirvaneMfSize overrides the serial-ISP length",
         dev(eng + fs + "SirvaneMfSize=\"0x3FFE\""), kFields, true, QString(),
         [](const LoadRun &r) { EXPECT_EQ(r.des.sirvaneWrSizeOfMainFlash, 0x3FFE); }},
        {"McuInfFile empty",
         QStringLiteral("Name=\"CHIP\" McuInfFile=\"\" ") + eng + fs,
         kFields,
         false,
         "[McuInfFile] is None in 0th [Device] of [Devices]!",
         {}},
        {"description file missing",
         QStringLiteral("Name=\"CHIP\" McuInfFile=\"nope.xml\" ") + eng + fs, kFields, false,
         QString(),
         [](const LoadRun &r) {
             ASSERT_GE(r.errors.size(), 3);
             EXPECT_TRUE(r.errors[0].endsWith("nope.xml is not exist!")) << joined(r.errors);
             EXPECT_EQ(r.errors[1], "Parsing file failed!");
             EXPECT_TRUE(r.errors[2].startsWith("File path: ")) << joined(r.errors);
         }},
        {"separators in a word address", dev(eng + fs),
         QStringLiteral("<S FieldType=\"SValue\" DefaultValue=\"0x1\" Des_en=\"e\" Des_zh_cn=\"c\" "
                        "FlashAddr=\"0x1FFF_F800\" FlashBitOffset=\"0\" FlashBitWidth=\"8\"/>"),
         true, QString(),
         [](const LoadRun &r) {
             const auto &f = std::get<OptFieldSingleValue>(*r.fields.find("S"));
             EXPECT_EQ(f.OptFlashAddr, 0x1FFFF800u);
             EXPECT_FALSE(f.RegvalueIncluded);
         }},
        {"PrSize hex multiple of 1 KB", dev(eng + fs), wrpWithSize("0x1000"), true, QString(),
         [](const LoadRun &r) {
             EXPECT_EQ(std::get<OptFieldWRPs>(*r.fields.find("WRPs")).items[0].ProtectSize, "4K");
         }},
        {"PrSize hex in bytes", dev(eng + fs), wrpWithSize("0x600"), true, QString(),
         [](const LoadRun &r) {
             EXPECT_EQ(std::get<OptFieldWRPs>(*r.fields.find("WRPs")).items[0].ProtectSize,
                       "1536B");
         }},
        {"PrSize memory size", dev(eng + fs), wrpWithSize("2 KB"), true, QString(),
         [](const LoadRun &r) {
             EXPECT_EQ(std::get<OptFieldWRPs>(*r.fields.find("WRPs")).items[0].ProtectSize, "2KB");
         }},
        {"PrSize neither form",
         dev(eng + fs),
         wrpWithSize("lots"),
         false,
         "The format of [PrSize] is incorrect in 0th [WRP] of [WRPs]!",
         {}},
        {"duplicate field name",
         dev(eng + fs),
         kFields + fx::boolField("WDG_SW", 1),
         false,
         "field [WDG_SW] already exists!",
         {}},
        {"fields keep document order", dev(eng + fs),
         fx::svalue("Z_S") + fx::boolField("A_B", 0) + fx::vlist("M_V"), true, QString(),
         [](const LoadRun &r) {
             ASSERT_EQ(r.fields.fields.size(), 3);
             EXPECT_EQ(r.fields.fields[0].first, "Z_S");
             EXPECT_EQ(r.fields.fields[1].first, "A_B");
             EXPECT_EQ(r.fields.fields[2].first, "M_V");
         }},
        {"two default values", dev(eng + fs),
         QStringLiteral(
             "<V FieldType=\"VList\" FlashAddr=\"0x1FFFF800\" FlashBitOffset=\"0\" "
             "FlashBitWidth=\"2\"><Value Level=\"a\" Default=\"true\" FlashValue=\"0x0\" "
             "Des_en=\"\" Des_zh_cn=\"\"/><Value Level=\"b\" Default=\"true\" "
             "FlashValue=\"0x1\" Des_en=\"\" Des_zh_cn=\"\"/></V>"),
         true, QString(),
         [](const LoadRun &r) {
             const auto &f = std::get<OptFieldWithValueList>(*r.fields.find("V"));
             ASSERT_EQ(f.ValueNumber, 2);
             EXPECT_TRUE(f.Values[0].IsDefault);
             EXPECT_TRUE(f.Values[1].IsDefault);
         }},
        {"FieldType absent",
         dev(eng + fs),
         QStringLiteral("<X/>"),
         false,
         "Unable to find [FieldType] in [X]!",
         {}},
        {"FieldType unknown",
         dev(eng + fs),
         QStringLiteral("<X FieldType=\"bool\"/>"),
         false,
         "[FieldType] error in [X]!",
         {}},
        {"Bool FlashAddr absent",
         dev(eng + fs),
         fx::boolField("B", 0).replace("FlashAddr=\"0x1FFFF800\"", ""),
         false,
         "[FlashAddr] not found in [B]!",
         {}},
        {"Bool FlashAddr empty",
         dev(eng + fs),
         fx::boolField("B", 0).replace("FlashAddr=\"0x1FFFF800\"", "FlashAddr=\"\""),
         false,
         "[FlashAddr] in [B] is None!",
         {}},
        {"Bool FlashAddr unaligned",
         dev(eng + fs),
         fx::boolField("B", 0).replace("0x1FFFF800", "0x1FFFF802"),
         false,
         "[FlashAddr] error in [B] is incorrect: [0x1FFFF802] is not a multiple of 4.",
         {}},
        {"Bool offset not decimal",
         dev(eng + fs),
         fx::boolField("B", 0).replace("FlashBitOffset=\"16\"", "FlashBitOffset=\"0x10\""),
         false,
         "The format of [FlashBitOffset] in [B] is incorrect!",
         {}},
        {"Bool register value missing",
         dev(eng + fs),
         fx::boolField("B", 0).replace("<ValueFalse FlashValue=\"0x0\" RegValue=\"0x0\"",
                                       "<ValueFalse FlashValue=\"0x0\""),
         false,
         "[RegValue] not found in [ValueFalse] of [B]!",
         {}},
        {"Bool without register needs no RegValue", dev(eng + fs),
         fx::boolField("B", 0, false).replace("RegValue=\"0x1\"", ""), true, QString(),
         [](const LoadRun &r) { EXPECT_TRUE(r.regs.isEmpty()); }},
        {"Bool flash value empty",
         dev(eng + fs),
         fx::boolField("B", 0).replace("<ValueTrue FlashValue=\"0x1\"",
                                       "<ValueTrue FlashValue=\"\""),
         false,
         "The format of [FlashValue] in [ValueTrue] of [B] is incorrect!",
         {}},
        {"bits beyond the word",
         dev(eng + fs),
         fx::boolField("B", 0).replace("FlashBitWidth=\"1\"", "FlashBitWidth=\"17\""),
         false,
         "The bits given by [FlashBitOffset] and [FlashBitWidth] in [B] do not lie within a "
         "32-bit word!",
         {}},
        {"SValue FlashAddr empty",
         dev(eng + fs),
         fx::svalue("S").replace("FlashAddr=\"0x1FFFF808\"", "FlashAddr=\"\""),
         false,
         "[FlashAddr] is None in [S]!",
         {}},
        {"SValue RegBitOffset absent",
         dev(eng + fs),
         fx::svalue("S", "RegAddr=\"0x40022000\" RegBitWidth=\"1\""),
         false,
         "[RegBitOffset] not found [S]!",
         {}},
        {"SValue default not hex",
         dev(eng + fs),
         fx::svalue("S").replace("DefaultValue=\"0xff\"", "DefaultValue=\"ff\""),
         false,
         "The format of [DefaultValue] is incorrect in [S]!",
         {}},
        {"VList without values",
         dev(eng + fs),
         QStringLiteral("<V FieldType=\"VList\" FlashAddr=\"0x1FFFF800\" FlashBitOffset=\"0\" "
                        "FlashBitWidth=\"2\"/>"),
         false,
         "No [Value] found in [V]!",
         {}},
        {"VList value without Level",
         dev(eng + fs),
         fx::vlist("V").replace("Level=\"B\"", ""),
         false,
         "No [Level] found in 1th [Value] of [V]!",
         {}},
        {"VList register value malformed",
         dev(eng + fs),
         fx::rdp3().replace("RegValue=\"0x3\"", "RegValue=\"3\""),
         false,
         "[RegValue] format error in 2th [Value] of [RDP]!",
         {}},
        {"WRP item without Name",
         dev(eng + fs),
         fx::wrps(2).replace("Name=\"SEC1\"", ""),
         false,
         "[Name] not found in 1th [WRP] of [WRPs]!",
         {}},
        {"WRP StartAddr unaligned",
         dev(eng + fs),
         fx::wrps(1).replace("StartAddr=\"0x08000000\"", "StartAddr=\"0x08000001\""),
         false,
         "[StartAddr] error in 0th [WRP] of [WRPs]: [0x08000001] is not a multiple of 4.",
         {}},
        {"WRPs ValueTrue register value empty",
         dev(eng + fs),
         fx::wrps(1).replace("<ValueTrue FlashValue=\"0x0\" RegValue=\"0x0\"/>",
                             "<ValueTrue FlashValue=\"0x0\" RegValue=\"\"/>"),
         false,
         "[RegValue] is None in [ValueTrue] of [WRPs]!",
         {}},
        {"WRPs without items",
         dev(eng + fs),
         QStringLiteral("<W FieldType=\"WRPs\" DefaultTrue=\"true\"><ValueTrue FlashValue=\"0x0\" "
                        "RegValue=\"0x0\"/><ValueFalse FlashValue=\"0x1\" RegValue=\"0x1\"/></W>"),
         false,
         "No [WRP] found in [W]!",
         {}},
        {"UDatas messages name the ShowName",
         dev(eng + fs),
         fx::udatas().replace("Name=\"Data0\"", "Name=\"\""),
         false,
         "[Name] is None in 0th [Data] of [User Data]!",
         {}},
        {"UDatas without items",
         dev(eng + fs),
         QStringLiteral("<UD FieldType=\"UDatas\" ShowName=\"User Data\"/>"),
         false,
         "No [Data] found in [User Data]!",
         {}},
        {"register list in first-seen order", dev(eng + fs),
         fx::wrps(2) + fx::rdp3() + fx::udatas(), true, QString(),
         [](const LoadRun &r) {
             EXPECT_EQ(r.regs, QVector<uint32_t>({0x40022020, 0x4002201C}));
         }},
    };
}

TEST(McuDesReader, CasesOverSmallFixtures)
{
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.title);
        DescFixture f;
        f.setup(c.fields, c.device);
        const LoadRun r = load(f);
        EXPECT_EQ(r.ok, c.ok) << joined(r.errors);
        if (!c.firstError.isEmpty()) {
            ASSERT_FALSE(r.errors.isEmpty());
            EXPECT_EQ(r.errors.first(), c.firstError);
        } else if (c.ok) {
            EXPECT_TRUE(r.errors.isEmpty()) << joined(r.errors);
        }
        if (c.check)
            c.check(r);
    }
}

TEST(McuDesReader, LinkFileRules)
{
    DescFixture f;
    f.write("chip.xml", DescFixture::descXml(kFields));
    // Entries before the match need a Name; entries after it are not looked at.
    f.write("mcu_inf_link.xml",
            "<Devices><Device Name=\"OTHER\" McuInfFile=\"x.xml\"/>"
            "<Device Name=\"CHIP\" McuInfFile=\"chip.xml\" ENG_ID=\"0x1\" FlashSize=\"0x4000\"/>"
            "<Device/></Devices>");
    EXPECT_TRUE(load(f).ok);
    LoadRun r = load(f, "chip"); // names compare case-sensitively: the nameless one is reached
    EXPECT_EQ(r.errors.value(0), "Unable to find [Name] in 2th [Device] field of [Devices]!");
    f.write("mcu_inf_link.xml",
            "<Devices><Device Name=\"CHIP\" McuInfFile=\"chip.xml\" ENG_ID=\"0x1\" "
            "FlashSize=\"0x4000\"/></Devices>");
    r = load(f, "chip");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.errors, QStringList({"Parsing file failed!", "File path: ."}));

    f.write("mcu_inf_link.xml", "<Devices><Device McuInfFile=\"x.xml\"/>"
                                "<Device Name=\"CHIP\" McuInfFile=\"chip.xml\"/></Devices>");
    r = load(f);
    ASSERT_EQ(r.errors.size(), 2);
    EXPECT_EQ(r.errors[0], "Unable to find [Name] in 0th [Device] field of [Devices]!");
    EXPECT_EQ(r.errors[1], QStringLiteral("Link file path: %1.").arg(f.linkPath()));

    f.write("mcu_inf_link.xml", "<Device Name=\"CHIP\"/>");
    EXPECT_EQ(load(f).errors.value(0), "Unable to find the [Devices] field!");
    f.write("mcu_inf_link.xml", "<Devices/>");
    EXPECT_EQ(load(f).errors.value(0), "Unable to find [Device] in [Devices] field!");
    f.write("mcu_inf_link.xml", "<Devices><Device");
    EXPECT_EQ(load(f).errors.value(0), "Parsing file failed!");
}

TEST(McuDesReader, DescriptionHeadRules)
{
    struct Head {
        QString uid, devInf, ob, first;
    };
    const QString uid = "<UID Addr=\"0x1FFFF7AC\" BytesLen=\"12\"/>";
    const QString inf = "<DevInf FlashPageSize=\"128\" FlashStartAddr=\"0x08000000\"/>";
    const QString ob = "Addr=\"0x1FFFF800\" Size=\"0x10\" ReadAbleWhenRDP=\"false\"";
    const std::vector<Head> heads = {
        {"<UID BytesLen=\"12\"/>", inf, ob, "Unable to find [Addr] in [UID]!"},
        {"<UID Addr=\"\" BytesLen=\"12\"/>", inf, ob, "[Addr] is None in [UID]!"},
        {"<UID Addr=\"0x1FFFF7AC\" BytesLen=\"\"/>", inf, ob, "[BytesLen] is None in [UID]!"},
        {"<UID Addr=\"0x1FFFF7AC\" BytesLen=\"a\"/>", inf, ob, "[BytesLen] format error in [UID]:"},
        {"<X/>", inf, ob, "Unable to find [UID] in [Device]!"},
        {uid, "<X/>", ob, "Unable to find [DevInf] in [Device]!"},
        {uid, "<DevInf FlashStartAddr=\"0x08000000\"/>", ob,
         "Unable to find [FlashPageSize] in [DevInf]!"},
        {uid, "<DevInf FlashPageSize=\"128\" FlashStartAddr=\"0x8000001\"/>", ob,
         "[FlashStartAddr] error in [DevInf]: [0x8000001] is not a multiple of 4."},
        {uid, inf, "Addr=\"0x1FFFF800\" Size=\"0x10\" ReadAbleWhenRDP=\"TRUE\"",
         "[ReadAbleWhenRDP] format error in [OptionBytes]!"},
        {uid, inf, "Addr=\"0x1FFFF800\" ReadAbleWhenRDP=\"true\"",
         "Unable to find [Size] in [OptionBytes]!"},
        {uid, inf, ob + " OptFlashSirvaneRwLen=\"\"",
         "[OptFlashSirvaneRwLen] is None in [OptionBytes]!"},
    };
    for (const Head &h : heads) {
        SCOPED_TRACE(h.first.toStdString());
        DescFixture f;
        f.write("mcu_inf_link.xml", DescFixture::linkXml(DescFixture::defaultDevice()));
        f.write("chip.xml", DescFixture::descXml(kFields, h.uid, h.devInf, h.ob));
        const LoadRun r = load(f);
        EXPECT_FALSE(r.ok);
        ASSERT_EQ(r.errors.size(), 2) << joined(r.errors);
        EXPECT_EQ(r.errors[0], h.first);
        EXPECT_TRUE(r.errors[1].startsWith("File path: ")) << joined(r.errors);
    }
}

TEST(McuDesReader, FailedLoadKeepsWhatItDidNotReach)
{
    DescFixture f;
    f.setup(kFields);
    LoadRun r = load(f);
    ASSERT_TRUE(r.ok);
    LoadRun again = load(f, "UNKNOWN", r.des);
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.des.OptDesFile, "chip.xml");
    EXPECT_TRUE(again.des.partNumber.isEmpty());
    EXPECT_EQ(again.des.mainFlashSize, 0);
    EXPECT_TRUE(again.fields.fields.isEmpty());
}

TEST(McuDesReader, SerialIspWindowDropsFieldsBeyondTheWritableLength)
{
    DescFixture f;
    f.write("mcu_inf_link.xml", DescFixture::linkXml(DescFixture::defaultDevice()));
    f.write("chip.xml",
            DescFixture::descXml(kFields + fx::svalue("S") + fx::wrps(1),
                                 "<UID Addr=\"0x1FFFF7AC\" BytesLen=\"12\"/>",
                                 "<DevInf FlashPageSize=\"128\" FlashStartAddr=\"0x08000000\"/>",
                                 "Addr=\"0x1FFFF800\" Size=\"0x10\" ReadAbleWhenRDP=\"false\" "
                                 "OptFlashSirvaneRwLen=\"0x4\""));
    McuDes start;
    start.usedBySirvane = true;
    const LoadRun r = load(f, "CHIP", start);
    ASSERT_TRUE(r.ok) << joined(r.errors);
    EXPECT_EQ(r.des.maxOptFlashAddrForSirvane, 0x1FFFF803);
    EXPECT_TRUE(r.fields.contains("RDP"));
    EXPECT_FALSE(r.fields.contains("S")); // at 0x1FFFF808
    const auto &w = std::get<OptFieldWRPs>(*r.fields.find("WRPs"));
    EXPECT_EQ(w.WRPsNumber, 0); // its item at 0x1FFFF804 is dropped
}

TEST(McuDesReader, DevicesSupported)
{
    DescFixture f;
    f.write("mcu_inf_link.xml",
            "<Devices><Device Name=\"b\" SIRVANE=\"true\"/><Device Name=\"a\"/><Device/>"
            "<Device Name=\"c\" SIRVANE=\"TRUE\"/></Devices>");
    QStringList errs;
    auto sink = [&errs](const QString &t) { errs << t; };
    auto all = mcudes::getDevsSupported(f.linkPath(), false, sink);
    EXPECT_TRUE(all.first);
    EXPECT_EQ(all.second, QStringList({"a", "b", "c"}));
    auto isp = mcudes::getDevsSupported(f.linkPath(), true, sink);
    EXPECT_EQ(isp.second, QStringList({"b"}));
    EXPECT_TRUE(errs.isEmpty());

    f.write("mcu_inf_link.xml", "<Root><Other/></Root>");
    EXPECT_FALSE(mcudes::getDevsSupported(f.linkPath(), false, sink).first);
    EXPECT_EQ(errs.value(0), QStringLiteral("[Devs] field not found in %1!").arg(f.linkPath()));
    errs.clear();
    EXPECT_FALSE(mcudes::getDevsSupported(f.dir.filePath("none.xml"), false, sink).first);
    EXPECT_EQ(errs.value(1),
              QStringLiteral("The parsing result of %1 is None!").arg(f.dir.filePath("none.xml")));
}

TEST(FlashDatas, BoundsAndBitWrites)
{
    FlashDatas d(0x1FFFF800, 4);
    EXPECT_EQ(d.bytesLen(), 16);
    struct W {
        qint64 addr;
        bool ok;
        const char *error;
    };
    for (const W &w : {W{0x1FFFF800 + 12, true, ""}, W{0x1FFFF800 + 16, false, "写数据地址超限!"},
                       W{0x1FFFF800 - 4, false, "写数据地址超限!"},
                       W{0x1FFFF800 + 2, false, "addr_m参数必须是4的倍数!"}}) {
        const FlashDatas::Result r = d.dataWrite(w.addr, 0, 32, 0x12345678u);
        EXPECT_EQ(r.ok, w.ok) << w.addr;
        EXPECT_EQ(r.error, QString::fromUtf8(w.error));
        EXPECT_EQ(d.dataRead(w.addr, 0, 32).ok, w.ok);
    }
    EXPECT_EQ(d.DataList[3], 0x12345678u);
    EXPECT_TRUE(d.dataWrite(QStringLiteral("0x1FFFF800"), 8, 8, QStringLiteral("0xA5")).ok);
    EXPECT_EQ(d.DataList[0], 0xFFFFA5FFu);
    EXPECT_EQ(d.dataRead(0x1FFFF800, 8, 8).value, 0xA5u);
    EXPECT_EQ(d.dataWrite(0x1FFFF800, 0, 8, QStringLiteral("zz")).error,
              QString::fromUtf8("value_m即不是十六进制字符串也不是整型数据!"));
    EXPECT_EQ(d.dataWrite(QStringLiteral("0x1FFFF8G0"), 0, 8, QStringLiteral("1")).error,
              QString::fromUtf8("addr_m不是十六进制字符串或整型!"));
    EXPECT_EQ(d.DataList[0], 0xFFFFA5FFu); // failed writes change nothing
    FlashDatas bad(QStringLiteral("start"), 4);
    EXPECT_FALSE(bad.isValid());
    EXPECT_EQ(bad.constructError(), QString::fromUtf8("startAddr不是整型或十六进制字符串!"));
}

TEST(FunsForMcu, MemorySizeAndCoreNames)
{
    QStringList errs;
    FunsForMcu fm;
    QObject::connect(&fm, &FunsForMcu::errOut, [&errs](const QString &t) { errs << t; });
    EXPECT_EQ(fm.getMemorySize("16KB"), "0x4000");
    EXPECT_EQ(fm.getMemorySize("1 M"), "0x100000");
    EXPECT_EQ(fm.getMemorySize("64 bytes"), "0x40");
    EXPECT_EQ(fm.getMemorySize("512"), "");
    EXPECT_TRUE(errs.isEmpty());
    EXPECT_EQ(fm.getMemorySize("KB16"), "");
    EXPECT_EQ(errs, QStringList({QString::fromUtf8("Flash Size参数中不包含数字!")}));
    EXPECT_EQ(FunsForMcu::getCoreName("ARMCortex-M0+"), "JLINK_CORE_CORTEX_M0");
    EXPECT_EQ(FunsForMcu::getCoreName("NucleiN205"), "JLINK_CORE_RISC_V");
    EXPECT_EQ(FunsForMcu::getCoreName(""), "");
}

TEST(McuDesReader, MakerFilesLoad)
{
    const QString xml =
        QString::fromLocal8Bit(qgetenv("ZELVO_SOURCE_DIR")) + "/data/zelvo_config/config/xml";
    for (const char *part : {"Zelvo32M0A", "Zelvo32V103", "Zelvo32V103N205"}) {
        SCOPED_TRACE(part);
        McuDes des;
        OptFieldList fields;
        QVector<uint32_t> regs;
        QStringList errs;
        EXPECT_TRUE(mcudes::loadMcuInfo(part, xml + "/mcu_inf_link.xml", xml, des, fields, regs,
                                        [&errs](const QString &t) { errs << t; }))
            << joined(errs);
        EXPECT_EQ(regs, QVector<uint32_t>({0x4002201C, 0x40022020}));
        EXPECT_TRUE(fields.contains("RDP"));
        EXPECT_TRUE(fields.contains("WRPs"));
    }
}

} // namespace
