// Option bytes and the multi-core area by field name, read back by the window's pages.
#include "cli_fixture.h"

#include "mcc_vessa/mcc_vessa.h"
#include "zelvo32_inf/ZelvoUsrOpt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>

namespace
{

class CliOptions : public CliTest
{
protected:
    QString xmlDir() const
    {
        return qEnvironmentVariable("ZELVO_DIST_DIR") + QStringLiteral("/zelvo_config/config/xml");
    }
};

class CliOptionsDualCore : public CliOptions
{
protected:
    QString chip() const override { return QStringLiteral("Zelvo32V103"); }
};

TEST_F(CliOptions, SetByFieldNameAndTheWindowsPageReadsTheSameBytes)
{
    const CliRun set =
        cliOn({QStringLiteral("options"), QStringLiteral("set"), QStringLiteral("RDP=Level 0"),
               QStringLiteral("WDG_SW=off"), QStringLiteral("BOR_LEV=2.2 V"),
               QStringLiteral("IWDG_RLD=0x5A"), QStringLiteral("WRPs.SEC3=on"),
               QStringLiteral("UsrDatas.Data1=0x12"), QStringLiteral("--json")});
    EXPECT_EXIT_CODE(set, 0);
    const QJsonObject values = set.json().value("options").toObject();
    EXPECT_EQ(values.value("WDG_SW").toString(), "off");
    EXPECT_EQ(values.value("BOR_LEV").toString(), "2.2 V");
    EXPECT_EQ(values.value("IWDG_RLD").toString(), "0x5A");
    EXPECT_EQ(values.value("WRPs.SEC3").toString(), "on");
    EXPECT_EQ(values.value("WRPs.SEC4").toString(), "off");
    EXPECT_EQ(values.value("UsrDatas.Data1").toString(), "0x12");

    // A second process reads the same.
    const CliRun show =
        cliOn({QStringLiteral("options"), QStringLiteral("show"), QStringLiteral("--json")});
    EXPECT_EXIT_CODE(show, 0);
    EXPECT_EQ(show.json().value("options").toObject(), values);

    // The option area as the chip holds it, value bytes with their complements.
    const QByteArray area = dump(0x1FFFF800, 0x18);
    ASSERT_EQ(area.size(), 0x18);
    for (int off = 0; off < 0x14; off += 2)
        EXPECT_EQ(uchar(area[off]) ^ uchar(area[off + 1]), 0xFF) << off;
    EXPECT_EQ(uchar(area[0x10]), 0x5A);
    EXPECT_EQ(uchar(area[0x6]), 0x12);

    // The window's page shows those bytes as the same settings and writes them back
    // unchanged.
    ZelvoUsrOpt page;
    ASSERT_TRUE(page.getMcuInfo(chip(), xmlDir() + QStringLiteral("/mcu_inf_link.xml"), xmlDir()));
    ASSERT_TRUE(page.updateUiByFlashDatas(area));
    EXPECT_EQ(page.getRdpLevelTxt(), "Level 0");
    EXPECT_FALSE(page.findChild<QCheckBox *>("chkBool_WDG_SW")->isChecked());
    EXPECT_EQ(page.findChild<QComboBox *>("cbbVList_BOR_LEV")->currentText(), "2.2 V");
    EXPECT_EQ(page.findChild<QLineEdit *>("leSValue_IWDG_RLD")->text(), "0x5A");
    EXPECT_TRUE(page.findChild<QCheckBox *>("chkWRPs_SEC3")->isChecked());
    EXPECT_FALSE(page.findChild<QCheckBox *>("chkWRPs_SEC4")->isChecked());
    EXPECT_EQ(page.userDataTable()->cellWidget(1, 1)->findChild<QLineEdit *>()->text(), "0x12");
    const auto back = page.updateUsrOptDatasByUi(area);
    ASSERT_TRUE(back.first);
    EXPECT_EQ(back.second.toHex(), area.toHex());
}

// Level 1 hides the option area: the fields only the area holds are shown as unread, and
// the unlock (whose erase takes them) writes their defaults and says so, while the fields
// the registers show or the command line gives are kept.
TEST_F(CliOptions, ReadProtectionHidesFieldsAndTheUnlockSaysWhichItErased)
{
    EXPECT_EXIT_CODE(
        cliOn({QStringLiteral("options"), QStringLiteral("set"), QStringLiteral("RDP=Level 0"),
               QStringLiteral("WDG_SW=off"), QStringLiteral("BOR_LEV=2.5 V"),
               QStringLiteral("IWDG_RLD=0x5A"), QStringLiteral("WRPs.SEC3=on")}),
        0);
    ASSERT_TRUE(simtool({QStringLiteral("set-rdp"), jlink, QStringLiteral("1")}));

    const CliRun show = cliOn({QStringLiteral("options"), QStringLiteral("show")});
    EXPECT_EXIT_CODE(show, 0);
    EXPECT_TRUE(show.out.contains("BOR_LEV=?\n")) << show.out.toStdString();
    EXPECT_TRUE(show.out.contains("IWDG_RLD=?\n")) << show.out.toStdString();
    EXPECT_TRUE(show.out.contains("WDG_SW=off\n")) << show.out.toStdString();
    EXPECT_TRUE(show.err.contains("BOR_LEV, IWDG_RLD")) << show.err.toStdString();
    const QJsonObject doc =
        cliOn({QStringLiteral("options"), QStringLiteral("show"), QStringLiteral("--json")}).json();
    EXPECT_EQ(doc.value("unread").toArray(), QJsonArray({"BOR_LEV", "IWDG_RLD"}));

    // Given on the command line, a hidden field is written; the other is erased and says so.
    const CliRun unlock = cliOn({QStringLiteral("options"), QStringLiteral("set"),
                                 QStringLiteral("RDP=Level 0"), QStringLiteral("IWDG_RLD=0x33"),
                                 QStringLiteral("--unlock"), QStringLiteral("--json")});
    EXPECT_EXIT_CODE(unlock, 0);
    EXPECT_EQ(unlock.json().value("defaulted").toArray(), QJsonArray({"BOR_LEV"}));
    const QJsonObject values = unlock.json().value("options").toObject();
    EXPECT_EQ(values.value("IWDG_RLD").toString(), "0x33");
    EXPECT_EQ(values.value("BOR_LEV").toString(), "BOR off"); // the default
    EXPECT_EQ(values.value("WDG_SW").toString(), "off");
    EXPECT_EQ(values.value("WRPs.SEC3").toString(), "on");
    EXPECT_FALSE(unlock.json().contains("unread"));
    const QByteArray area = dump(0x1FFFF800, 0x12);
    ASSERT_EQ(area.size(), 0x12);
    for (int off = 0; off < 0x12; off += 2)
        EXPECT_EQ(uchar(area[off]) ^ uchar(area[off + 1]), 0xFF) << off;
    EXPECT_EQ(uchar(area[0x10]), 0x33);
}

TEST_F(CliOptions, ValuesWiderThanTheirFieldAreRefusedAndChangeNothing)
{
    const QByteArray before = dump(0x1FFFF800, 0x18);
    struct Case {
        const char *set, *error;
    };
    const Case cases[] = {
        {"IWDG_RLD=0x100", "IWDG_RLD takes a value from 0x0 to 0xff (8 bits); 0x100 does not fit"},
        {"UsrDatas.Data0=0x1234",
         "UsrDatas.Data0 takes a value from 0x0 to 0xff (8 bits); 0x1234 does not fit"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.set);
        // Valid settings before the wrong one are not written either.
        const CliRun r = cliOn({QStringLiteral("options"), QStringLiteral("set"),
                                QStringLiteral("WDG_SW=off"), QString::fromLatin1(c.set)});
        EXPECT_EXIT_CODE(r, 2);
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.error))) << r.err.toStdString();
        EXPECT_EQ(dump(0x1FFFF800, 0x18).toHex(), before.toHex());
    }
}

TEST_F(CliOptions, Level2OnlyWithItsFlag)
{
    const QByteArray before = dump(0x1FFFF800, 0x18);
    const CliRun refused =
        cliOn({QStringLiteral("options"), QStringLiteral("set"), QStringLiteral("RDP=Level 2")});
    EXPECT_EXIT_CODE(refused, 2);
    EXPECT_TRUE(refused.err.contains("--confirm-level2")) << refused.err.toStdString();
    EXPECT_EQ(dump(0x1FFFF800, 0x18), before);

    const CliRun done = cliOn({QStringLiteral("options"), QStringLiteral("set"),
                               QStringLiteral("RDP=Level 2"), QStringLiteral("--confirm-level2")});
    EXPECT_EXIT_CODE(done, 0);
    EXPECT_EQ(dump(0x1FFFF800, 2), QByteArray::fromHex("cc33"));
    // From then on the debugger cannot connect.
    EXPECT_NE(cliOn({QStringLiteral("uid")}).code, 0);
}

TEST_F(CliOptionsDualCore, MccSetShowSaveLoadAndThePage)
{
    const CliRun set = cliOn({QStringLiteral("mcc"), QStringLiteral("set"),
                              QStringLiteral("CORE0_FLASH_OFFSET=0x10"),
                              QStringLiteral("RAM_BLK_DMA_ACC.1=off"), QStringLiteral("--json")});
    EXPECT_EXIT_CODE(set, 0);
    const QJsonObject values = set.json().value("mcc").toObject();
    EXPECT_EQ(values.value("CORE0_FLASH_OFFSET").toString(), "0x10");
    EXPECT_EQ(values.value("RAM_BLK_DMA_ACC.1").toString(), "off");
    EXPECT_EQ(values.value("RAM_BLK_DMA_ACC.0").toString(), "on");

    // A key of the wrong length is refused and changes nothing.
    const QByteArray before = dump(0x1FFFF000, 0x100);
    const CliRun bad =
        cliOn({QStringLiteral("mcc"), QStringLiteral("set"), QStringLiteral("SM4_KEY=0x1234")});
    EXPECT_EXIT_CODE(bad, 2);
    EXPECT_TRUE(bad.err.contains("The input data length of [SM4_KEY] field is incorrect!"))
        << bad.err.toStdString();
    EXPECT_EQ(dump(0x1FFFF000, 0x100), before);

    // A value wider than its field is refused the same way.
    const CliRun wide = cliOn({QStringLiteral("mcc"), QStringLiteral("set"),
                               QStringLiteral("CORE0_FLASH_OFFSET=0x100000")});
    EXPECT_EXIT_CODE(wide, 2);
    EXPECT_TRUE(wide.err.contains("CORE0_FLASH_OFFSET takes a value from 0x0 to 0xfffff"))
        << wide.err.toStdString();
    EXPECT_EQ(dump(0x1FFFF000, 0x100), before);

    // save and load: the area's bytes.
    const QString file = path(QStringLiteral("mcc.bin"));
    const CliRun saved = cliOn({QStringLiteral("mcc"), QStringLiteral("save"), file});
    EXPECT_EXIT_CODE(saved, 0);
    EXPECT_EQ(readAll(file), before);
    // It says which file it wrote, not the area's fields.
    EXPECT_EQ(saved.out.trimmed(),
              QStringLiteral("Saved 256 bytes of the MCC area to %1").arg(file));
    ASSERT_TRUE(simtool({QStringLiteral("factory-reset"), jlink}));
    EXPECT_NE(dump(0x1FFFF000, 0x100), before);
    EXPECT_EXIT_CODE(cliOn({QStringLiteral("mcc"), QStringLiteral("load"), file}), 0);
    EXPECT_EQ(dump(0x1FFFF000, 0x100), before);

    // The window's page shows the same settings.
    Mcc_Vessa page(xmlDir() + QStringLiteral("/zelvo32v103.xml"));
    ASSERT_TRUE(page.mccFields.IsExist);
    ASSERT_TRUE(page.updateWidgetsByBinData(before));
    auto *offset = qobject_cast<QLineEdit *>(page.mcc_widgets_dict.value("CORE0_FLASH_OFFSET"));
    ASSERT_TRUE(offset);
    EXPECT_EQ(offset->text(), "0x10");
    auto *dma1 = qobject_cast<QCheckBox *>(page.columnCells("RAM_BLK_DMA_ACC").value(1));
    ASSERT_TRUE(dma1);
    EXPECT_FALSE(dma1->isChecked());
    const auto back = page.getBinDataFromWidgets(QSysInfo::LittleEndian);
    ASSERT_TRUE(back.first);
    EXPECT_EQ(back.second.toHex(), before.toHex());
}

} // namespace
