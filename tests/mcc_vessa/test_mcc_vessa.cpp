#include "mcc_area.h"
#include "mcc_vessa/mcc_vessa.h"
#include "ui_MccVessa.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <ostream>

inline std::ostream &operator<<(std::ostream &os, const QString &s)
{
    return os << s.toStdString();
}

namespace
{

using namespace mccfx;

const uint32_t kBase = 0x1FFFF000;

struct Editor {
    Mcc_Vessa mcc;
    QStringList errors;
    QTemporaryDir dir;
    Editor()
    {
        QObject::connect(&mcc, &Mcc_Vessa::errOut, [this](const QString &t) { errors << t; });
    }
    QString write(const QString &mccBody)
    {
        const QString path = dir.filePath("chip.xml");
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(QStringLiteral("<Device><UID/>%1</Device>").arg(mccBody).toUtf8());
        return path;
    }
    QCheckBox *box(const QString &name) const { return mcc.findChild<QCheckBox *>(name); }
    QLineEdit *edit(const QString &name) const { return mcc.findChild<QLineEdit *>(name); }
};

TEST(MccVessa, TablesPagesAndNames)
{
    Editor e;
    Ui::fMcc_Vessa *ui = e.mcc.form();
    QTableWidget *flash = ui->tableWidgetFlashBlocks;
    ASSERT_EQ(flash->rowCount(), 16);
    ASSERT_EQ(flash->columnCount(), 14);
    EXPECT_EQ(flash->item(0, 0)->text(), "BLK  0");
    EXPECT_EQ(flash->item(9, 0)->text(), "BLK  9");
    EXPECT_EQ(flash->item(10, 0)->text(), "BLK 10");
    EXPECT_EQ(flash->item(15, 0)->text(), "BLK 15");
    EXPECT_EQ(ui->tableWidgetRamBlocks->item(3, 0)->text(), "BLK  3");
    EXPECT_EQ(flash->horizontalHeaderItem(8)->text(), "ID");
    EXPECT_EQ(flash->horizontalHeaderItem(2)->toolTip(), "FLASH Block DMA reada enable.");
    EXPECT_EQ(flash->columnWidth(8), 40);
    EXPECT_EQ(ui->tableWidgetAhbPerAcc->rowCount(), 14);
    EXPECT_EQ(ui->tableWidgetApb1PerAcc->rowCount(), 22);
    EXPECT_EQ(ui->tableWidgetApb2PerAcc->rowCount(), 23);
    EXPECT_EQ(ui->tableWidgetApb2PerAcc->item(22, 0)->text(), "AFIO");
    EXPECT_EQ(ui->tableWidgetApb1PerAcc->horizontalHeaderItem(2)->toolTip(),
              "N205 enables access to APB1 bus peripherals.");
    EXPECT_NE(e.box("chk_AHB_CM3_EMACCEn"), nullptr);
    EXPECT_NE(e.box("chk_APB2_N205_AFIO"), nullptr);
    EXPECT_NE(e.box("chk_FLASH_Writeable_15"), nullptr);
    EXPECT_NE(e.box("chk_RAM_N205A_0"), nullptr);
    ASSERT_NE(e.edit("le_FLASH_ID_3"), nullptr);
    EXPECT_EQ(e.edit("le_FLASH_ID_3")->text(), "0");

    const std::pair<const char *, QWidget *> pages[] = {{"Secrect Setting", ui->pageSecrectSetting},
                                                        {"FLASH Setting", ui->pageFLASHSetting},
                                                        {"RAM Setting", ui->pageRAMSetting},
                                                        {"AHB", ui->pageAHBSetting},
                                                        {"APB1", ui->pageAPB1Setting},
                                                        {"APB2", ui->pageAPB2Setting}};
    for (const auto &p : pages) {
        const auto items = ui->tWItemSel->findItems(p.first, Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(items.size(), 1) << p.first;
        EXPECT_TRUE(e.mcc.selectSettingPage(items[0], 0));
        EXPECT_EQ(ui->stackedWidget->currentWidget(), p.second);
    }
    const auto periph = ui->tWItemSel->findItems("Peripheral Setting", Qt::MatchExactly);
    ASSERT_EQ(periph.size(), 1);
    EXPECT_TRUE(periph[0]->isExpanded());
    EXPECT_FALSE(e.mcc.selectSettingPage(periph[0], 0));
    EXPECT_EQ(ui->stackedWidget->currentWidget(), ui->pageAPB2Setting);
}

TEST(MccVessa, MakerDescriptionDefaults)
{
    Editor e;
    ASSERT_TRUE(e.mcc.initMccFieldsAccordingToXmlSoup(makerDescription())) << e.errors.join('\n');
    EXPECT_TRUE(e.errors.isEmpty()) << e.errors.join('\n');
    EXPECT_TRUE(e.mcc.mccFields.IsExist);
    EXPECT_EQ(e.mcc.mccFields.FlashAddr, kBase);
    EXPECT_EQ(e.mcc.mccFields.FlashLen, 0x100);
    ASSERT_TRUE(e.mcc.mcc_flashDatas);
    EXPECT_EQ(e.mcc.mcc_flashDatas->wordLen(), 64);
    for (uint32_t w : *e.mcc.mcc_flashDatas)
        EXPECT_EQ(w, 0xFFFFFFFFu);
    for (const auto &p : MccFieldsTypeDict())
        EXPECT_TRUE(mccRecordExists(e.mcc.mccFields_dict.value(p.first))) << p.first;
    EXPECT_EQ(e.edit("leSm4Key")->text(), "0x" + QString(32, 'F'));
    EXPECT_EQ(e.edit("leSm2PubKey")->cursorPosition(), 0);
    EXPECT_EQ(e.edit("leFlashOffset")->text(), "0xFFFFF");
    EXPECT_FALSE(e.box("chkRiscvSecOpt")->isChecked());
    // A list whose default is true checks every box of its column.
    const QVector<QWidget *> cm3Ahb = e.mcc.columnCells("CORE0_AHB_ACC");
    ASSERT_EQ(cm3Ahb.size(), 14);
    for (QWidget *w : cm3Ahb)
        EXPECT_TRUE(qobject_cast<QCheckBox *>(w)->isChecked());
    EXPECT_EQ(e.edit("le_FLASH_ID_7")->text(), "0xFF");
    // Defaults written unchanged give an erased area back.
    const auto bytes = e.mcc.getBinDataFromWidgets(QSysInfo::LittleEndian);
    ASSERT_TRUE(bytes.first) << e.errors.join('\n');
    EXPECT_EQ(bytes.second.toHex(), erasedArea().toHex());
}

TEST(MccVessa, RoundTripOfTheChipsArea)
{
    Editor e;
    ASSERT_TRUE(e.mcc.initMccFieldsAccordingToXmlSoup(makerDescription()));
    const QByteArray img = chipArea();
    ASSERT_TRUE(e.mcc.updateWidgetsByBinData(img));
    EXPECT_EQ(e.edit("leSm2PubKey")->text(), chipSm2Text());
    // The long key shows from its start.
    EXPECT_EQ(e.edit("leSm2PubKey")->cursorPosition(), 0);
    EXPECT_EQ(e.edit("leFlashOffset")->text(), "0x12345");
    EXPECT_EQ(e.edit("leRamOffset")->text(), "0x400");
    EXPECT_TRUE(e.box("chkRiscvSecOpt")->isChecked());
    EXPECT_EQ(e.edit("le_FLASH_ID_0")->text(), "0x10");
    EXPECT_EQ(e.edit("le_FLASH_ID_15")->text(), "0x1F");
    // FLASH_BLK_CACHEABLE word 0x1357: block 0 on, block 3 off, block 12 on.
    EXPECT_TRUE(e.box("chk_FLASH_Cache_0")->isChecked());
    EXPECT_FALSE(e.box("chk_FLASH_Cache_3")->isChecked());
    EXPECT_TRUE(e.box("chk_FLASH_Cache_12")->isChecked());

    const auto le = e.mcc.getBinDataFromWidgets(QSysInfo::LittleEndian);
    ASSERT_TRUE(le.first) << e.errors.join('\n');
    EXPECT_EQ(le.second.toHex(), img.toHex());
    const auto be = e.mcc.getBinDataFromWidgets(QSysInfo::BigEndian);
    ASSERT_TRUE(be.first);
    expectWordsSwapped(be.second, img);
}

TEST(MccVessa, EditsLandInTheirBits)
{
    Editor e;
    ASSERT_TRUE(e.mcc.initMccFieldsAccordingToXmlSoup(makerDescription()));
    ASSERT_TRUE(e.mcc.updateWidgetsByBinData(chipArea()));
    e.edit("le_FLASH_ID_3")->setText("0x1f");
    e.box("chk_AHB_N205_DMA1")->setChecked(false); // CORE1_AHB_ACC row 13
    e.box("chkRiscvSecOpt")->setChecked(false);
    e.edit("leFlashOffset")->setText("  0X2000 ");
    const auto r = e.mcc.getBinDataFromWidgets(QSysInfo::LittleEndian);
    ASSERT_TRUE(r.first) << e.errors.join('\n');
    EXPECT_EQ(uint8_t(r.second[0x94 + 3]), 0x1F);
    EXPECT_EQ(r.second.toHex(), editedArea().toHex());

    e.edit("leRamOffset")->setText("12G");
    EXPECT_FALSE(e.mcc.getBinDataFromWidgets(QSysInfo::LittleEndian).first);
}

// The key's lengths and formats are the model's; here: what is typed reaches it (in any
// case) and its complaint reaches the editor's error signal.
TEST(MccVessa, KeyTextReachesTheModel)
{
    struct K {
        QString text;
        bool written;
        QString error;
    };
    const QString d32 = sm4Digits();
    const std::vector<K> keys = {
        {"0x" + d32, true, ""},
        {"0x" + d32.left(31), false,
         "[SM4_KEY]: The total length of hexadecimal data string is not a multiple of 2!"},
    };
    for (const K &k : keys) {
        SCOPED_TRACE(k.text.toStdString());
        Editor e;
        ASSERT_TRUE(e.mcc.initMccFieldsAccordingToXmlSoup(makerDescription()));
        ASSERT_TRUE(e.mcc.updateWidgetsByBinData(chipArea()));
        e.edit("leSm4Key")->setText(k.text);
        e.edit("leRamOffset")->setText("0x1");
        const auto r = e.mcc.getBinDataFromWidgets(QSysInfo::LittleEndian);
        expectKeyCase(r, e.errors, k.written, k.error);
    }
}

TEST(MccVessa, WrongSizedImagesChangeNothing)
{
    Editor e;
    ASSERT_TRUE(e.mcc.initMccFieldsAccordingToXmlSoup(makerDescription()));
    ASSERT_TRUE(e.mcc.updateWidgetsByBinData(chipArea()));
    QByteArray shortImg = erasedArea();
    shortImg.chop(1);
    EXPECT_FALSE(e.mcc.updateWidgetsByBinData(shortImg));
    EXPECT_FALSE(e.mcc.updateMccFlashData(erasedArea() + "x"));
    EXPECT_EQ(e.edit("leFlashOffset")->text(), "0x12345");
    const auto r = e.mcc.getBinDataFromWidgets(QSysInfo::LittleEndian);
    EXPECT_EQ(r.second.toHex(), chipArea().toHex());
}

TEST(MccVessa, SmallDescriptions)
{
    Editor e;
    // No MccField: the chip has no MCC area.
    EXPECT_FALSE(e.mcc.initMccFieldsAccordingToXmlSoup(e.write("")));
    EXPECT_FALSE(e.mcc.mccFields.IsExist);
    EXPECT_FALSE(e.mcc.getBinDataFromWidgets(QSysInfo::LittleEndian).first);

    QString items;
    for (int i = 0; i < 14; ++i)
        items += QStringLiteral("<Item Name=\"P%1\" FlashAddr=\"0x20000010\" FlashOffset=\"%1\" "
                                "DefaultValue=\"1\" DesStrEn=\"\"/>")
                     .arg(i);
    const QString ahb =
        QStringLiteral("<CORE0_AHB_ACC ShowName=\"\" Count=\"%1\" DefaultTrue=\"%2\" "
                       "FlashBitWidth=\"1\" FlashValueTrue=\"0x1\" "
                       "FlashValueFalse=\"0x0\">%3</CORE0_AHB_ACC>");
    const QString area = QStringLiteral("<MccField FlashAddr=\"0x20000000\" FlashLen=\"0x40\" "
                                        "ReadableWhenRDP=\"false\">%1</MccField>");
    ASSERT_TRUE(e.mcc.initMccFieldsAccordingToXmlSoup(
        e.write(area.arg(ahb.arg(14).arg("true").arg(items)))));
    EXPECT_EQ(e.mcc.mcc_flashDatas->wordLen(), 16);
    EXPECT_EQ(e.mcc.mcc_flashDatas->addr(), 0x20000000);
    for (QWidget *w : e.mcc.columnCells("CORE0_AHB_ACC"))
        EXPECT_TRUE(qobject_cast<QCheckBox *>(w)->isChecked());
    EXPECT_FALSE(mccRecordExists(e.mcc.mccFields_dict.value("SM2_PUB_KEY")));
    EXPECT_EQ(e.edit("leSm2PubKey")->text(), "");

    ASSERT_TRUE(e.mcc.initMccFieldsAccordingToXmlSoup(
        e.write(area.arg(ahb.arg(14).arg("false").arg(items)))));
    for (QWidget *w : e.mcc.columnCells("CORE0_AHB_ACC"))
        EXPECT_FALSE(qobject_cast<QCheckBox *>(w)->isChecked());

    // A list whose items do not match its count is not used.
    e.errors.clear();
    ASSERT_TRUE(e.mcc.initMccFieldsAccordingToXmlSoup(
        e.write(area.arg(ahb.arg(13).arg("true").arg(items)))));
    EXPECT_EQ(e.errors.value(0), "Mcc: The number of [Item] fields does not match [Count] field "
                                 "in [CORE0_AHB_ACC]!");
    EXPECT_FALSE(mccRecordExists(e.mcc.mccFields_dict.value("CORE0_AHB_ACC")));
    for (QWidget *w : e.mcc.columnCells("CORE0_AHB_ACC"))
        EXPECT_FALSE(qobject_cast<QCheckBox *>(w)->isChecked());

    // A boolean field without ValueFalse.
    e.errors.clear();
    ASSERT_TRUE(e.mcc.initMccFieldsAccordingToXmlSoup(e.write(area.arg(
        "<RISCV_SEC_OPT ShowName=\"\" FlashAddr=\"0x20000000\" FlashOffset=\"0\" "
        "FlashBitWidth=\"8\" DefaultTrue=\"true\"><ValueTrue FlashValue=\"0xA5\" DesStrEn=\"\"/>"
        "</RISCV_SEC_OPT>"))));
    EXPECT_EQ(e.errors.value(0), "Mcc: [ValueFalse] field error in [RISCV_SEC_OPT]!");

    // A field outside the image fails the conversion.
    e.errors.clear();
    ASSERT_TRUE(e.mcc.initMccFieldsAccordingToXmlSoup(e.write(
        area.arg("<CORE1_RAM_OFFSET ShowName=\"\" FlashAddr=\"0x20000040\" FlashOffset=\"0\" "
                 "FlashBitWidth=\"16\" DefaultValue=\"0x0\" DesStrEn=\"\"/>"))));
    EXPECT_FALSE(e.mcc.getBinDataFromWidgets(QSysInfo::LittleEndian).first);
    EXPECT_EQ(e.errors.value(0), QString::fromUtf8("写数据地址超限!"));

    // An area too large to be a configuration page is refused.
    e.errors.clear();
    EXPECT_FALSE(e.mcc.initMccFieldsAccordingToXmlSoup(
        e.write("<MccField FlashAddr=\"0x0\" FlashLen=\"0xFFFFFFF0\" ReadableWhenRDP=\"true\"/>")));
    EXPECT_FALSE(e.mcc.mccFields.IsExist);
    EXPECT_EQ(e.errors.value(0), "Mcc: [FlashLen] field error in [MccField]!");
}

} // namespace
