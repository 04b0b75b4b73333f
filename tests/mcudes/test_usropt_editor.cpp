#include "fixture.h"
#include "option_area.h"
#include "zelvo32_inf/ZelvoUsrOpt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTranslator>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>

namespace
{

using namespace optfx;

struct Editor {
    DescFixture fx;
    ZelvoUsrOpt opt;
    QStringList errors, messages;

    explicit Editor(bool chinese = false) : opt(chinese)
    {
        QObject::connect(&opt, &ZelvoUsrOpt::errOut, [this](const QString &t) { errors << t; });
        QObject::connect(&opt, &ZelvoUsrOpt::msgOut, [this](const QString &t) { messages << t; });
    }
    bool load(const QString &fields)
    {
        fx.setup(fields);
        return opt.getMcuInfo(QStringLiteral("CHIP"), fx.linkPath(), fx.descDir());
    }
    template <class W> W *child(const QString &name) const { return opt.findChild<W *>(name); }
};

// Widgets of each row of the left column, top to bottom.
QVector<QStringList> columnRows(ZelvoUsrOpt &opt)
{
    QVector<QStringList> rows;
    QVBoxLayout *ly = opt.otherOptionsLayout();
    for (int i = 0; i < ly->count(); ++i) {
        QLayout *row = ly->itemAt(i)->layout();
        if (!row)
            continue;
        QStringList names;
        for (int j = 0; j < row->count(); ++j)
            if (QWidget *w = row->itemAt(j)->widget())
                names << w->objectName();
        rows << names;
    }
    return rows;
}

int cellWidgets(QTableWidget *t)
{
    int n = 0;
    for (int r = 0; r < t->rowCount(); ++r)
        for (int c = 0; c < t->columnCount(); ++c)
            n += t->cellWidget(r, c) ? 1 : 0;
    return n;
}

TEST(UsrOptLayout, VListFirstBoolsInPairsSValueLast)
{
    Editor e;
    ASSERT_TRUE(e.load(fx::svalue("S1") + fx::boolField("B1", 0) + fx::boolField("B2", 1) +
                       fx::vlist("V1") + fx::boolField("B3", 2) + fx::boolField("B4", 3) +
                       fx::boolField("B5", 4)))
        << e.errors.join('\n');
    const QVector<QStringList> rows = columnRows(e.opt);
    const QVector<QStringList> expected = {{"lbVList_V1", "cbbVList_V1"},
                                           {"chkBool_B1", "chkBool_B2"},
                                           {"chkBool_B3", "chkBool_B4"},
                                           {"chkBool_B5"},
                                           {"lbSValue_S1", "leSValue_S1"}};
    EXPECT_EQ(rows, expected);
    // The column ends in a stretch.
    QVBoxLayout *ly = e.opt.otherOptionsLayout();
    EXPECT_NE(ly->itemAt(ly->count() - 1)->spacerItem(), nullptr);

    ASSERT_TRUE(e.load(fx::boolField("ONLY", 0)));
    EXPECT_EQ(columnRows(e.opt), QVector<QStringList>({{"chkBool_ONLY"}}));
}

TEST(UsrOptLayout, BoolToolTipFollowsStateForAnyName)
{
    Editor e;
    const QStringList names = {"BOOT_SEL", "cfg", "hold", "kick", "lock", "opt", "_x"};
    QString fields;
    for (int i = 0; i < names.size(); ++i)
        fields += fx::boolField(names[i], i);
    ASSERT_TRUE(e.load(fields)) << e.errors.join('\n');
    for (const QString &n : names) {
        auto *box = e.child<QCheckBox>("chkBool_" + n);
        ASSERT_NE(box, nullptr) << n;
        EXPECT_EQ(box->toolTip(), n + " on");
        box->setChecked(false);
        EXPECT_EQ(box->toolTip(), n + " off") << n;
        box->setChecked(true);
        EXPECT_EQ(box->toolTip(), n + " on") << n;
    }
}

TEST(UsrOptLayout, LanguagesOfTheDescriptions)
{
    for (bool chinese : {false, true}) {
        Editor e(chinese);
        ASSERT_TRUE(e.load(fx::boolField("B", 0) + fx::wrps(2) + fx::udatas() + fx::rdp3()));
        EXPECT_EQ(e.child<QCheckBox>("chkBool_B")->toolTip(),
                  chinese ? QString::fromUtf8("B 开") : QString("B on"));
        EXPECT_EQ(e.opt.wrpTable()->item(1, 2)->text(),
                  chinese ? QString::fromUtf8("第1页") : QString("pages 1"));
        EXPECT_EQ(e.opt.wrpTable()->item(1, 1)->text(), "0x08000400");
        auto *cbb = e.child<QComboBox>("cbbVList_RDP");
        EXPECT_EQ(cbb->itemData(1, Qt::ToolTipRole).toString(),
                  chinese ? QString::fromUtf8("开") : QString("on"));
        auto *lb =
            qobject_cast<QLabel *>(e.opt.userDataTable()->cellWidget(0, 0)->findChild<QLabel *>());
        ASSERT_NE(lb, nullptr);
        EXPECT_EQ(lb->toolTip(),
                  chinese ? QString::fromUtf8("字节0(8 bits)。") : QString("byte 0(8 bits)."));
    }
}

TEST(UsrOptLayout, SelectAllAndDefaults)
{
    Editor e;
    ASSERT_TRUE(e.load(fx::boolField("B", 0)));
    e.opt.setAllWRPsStates(Qt::Checked); // no WRPs field: nothing happens

    ASSERT_TRUE(e.load(fx::wrps(3) +
                       QStringLiteral("<V FieldType=\"VList\" FlashAddr=\"0x1FFFF800\" "
                                      "FlashBitOffset=\"0\" FlashBitWidth=\"2\">"
                                      "<Value Level=\"a\" Default=\"true\" FlashValue=\"0x0\" "
                                      "Des_en=\"\" Des_zh_cn=\"\"/><Value Level=\"b\" "
                                      "Default=\"true\" FlashValue=\"0x1\" Des_en=\"\" "
                                      "Des_zh_cn=\"\"/></V>")));
    EXPECT_EQ(e.child<QComboBox>("cbbVList_V")->currentText(), "b");
    EXPECT_EQ(e.opt.wrpTable()->rowCount(), 3);
    e.opt.setAllWRPsStates(Qt::Checked);
    for (int n = 0; n < 3; ++n)
        EXPECT_TRUE(e.child<QCheckBox>(QStringLiteral("chkWRPs_SEC%1").arg(n))->isChecked());
    e.opt.setAllWRPsStates(Qt::Unchecked);
    for (int n = 0; n < 3; ++n)
        EXPECT_FALSE(e.child<QCheckBox>(QStringLiteral("chkWRPs_SEC%1").arg(n))->isChecked());
}

TEST(UsrOptLayout, FormSheetAndEditorSheetBothApply)
{
    // The form's own rules (labels white, disabled boxes grey) stay beside the editor's.
    Editor e;
    ASSERT_TRUE(e.load(fx::vlist("V") + fx::boolField("B", 0)));
    e.opt.show();
    QCoreApplication::processEvents();
    auto *label = e.child<QLabel>("lbVList_V");
    auto *box = e.child<QCheckBox>("chkBool_B");
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_EQ(box->palette().color(QPalette::WindowText), QColor(Qt::white));
    box->setEnabled(false);
    box->ensurePolished();
    EXPECT_EQ(box->palette().color(QPalette::Disabled, QPalette::WindowText),
              QColor(0x33, 0x33, 0x33));
}

TEST(UsrOptLayout, UserDataNamesAreBlackBeforeAnyRead)
{
    // The Name column sits on the white table: its labels must be painted black as soon as
    // a description is loaded, not only after the first read restyles them.
    Editor e;
    ASSERT_TRUE(e.load(fx::udatas()));
    QLabel *label = e.opt.userDataTable()->cellWidget(0, 0)->findChild<QLabel *>();
    ASSERT_NE(label, nullptr);
    label->ensurePolished();
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::black));
    e.opt.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::black));

    // What the table really paints: the darkest pixel of the name cell (its grid line
    // left out) is the text's.
    QTableWidget *t = e.opt.userDataTable();
    const QRect cell = t->visualRect(t->model()->index(0, 0)).adjusted(0, 0, -1, -1);
    const QImage img = t->viewport()->grab(cell).toImage();
    int darkest = 255;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            darkest = std::min(darkest, qGray(img.pixel(x, y)));
    EXPECT_LT(darkest, 64);
}

TEST(UsrOptLayout, NoFieldOfThePreviousChipStays)
{
    Editor e;
    ASSERT_TRUE(e.load(fx::rdp3() + fx::wrps(4) + fx::udatas() + fx::svalue("S")));
    EXPECT_EQ(cellWidgets(e.opt.wrpTable()), 4);
    EXPECT_EQ(cellWidgets(e.opt.userDataTable()), 2);

    // A chip without write protection and user data: both tables are emptied.
    ASSERT_TRUE(e.load(fx::boolField("B", 0)));
    EXPECT_EQ(cellWidgets(e.opt.wrpTable()), 0);
    EXPECT_EQ(cellWidgets(e.opt.userDataTable()), 0);
    EXPECT_EQ(e.child<QComboBox>("cbbVList_RDP"), nullptr);
    EXPECT_EQ(e.opt.getRdpLevelTxt(), "");

    // A failed load leaves an empty page; the error is reported.
    e.errors.clear();
    EXPECT_FALSE(e.load(fx::rdp3() + fx::boolField("B", 0) + fx::boolField("B", 1)));
    EXPECT_EQ(e.errors.value(0), "field [B] already exists!");
    EXPECT_EQ(e.opt.dictUsrOpts.size(), 0);
    EXPECT_TRUE(columnRows(e.opt).isEmpty());
    // Cell widgets of emptied tables go at the next event loop pass.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(e.opt.findChildren<QCheckBox *>().size(), 0);
    EXPECT_EQ(e.opt.findChildren<QComboBox *>().size(), 0);
    EXPECT_TRUE(e.opt.updateUsrOptDatasByUi(erased()).first); // nothing to merge
}

TEST(UsrOptTransfer, ReadProtectionRules)
{
    Editor e;
    ASSERT_TRUE(e.load(fx::rdp3()));
    auto *cbb = e.child<QComboBox>("cbbVList_RDP");
    QByteArray img = erased();
    // Erased: the complement check fails, the default (Level 0) shows.
    ASSERT_TRUE(e.opt.updateUiByFlashDatas(img));
    EXPECT_EQ(cbb->currentText(), "Level 0");
    putOpt(img, 0, 0xCC);
    ASSERT_TRUE(e.opt.updateUiByFlashDatas(img));
    EXPECT_EQ(e.opt.getRdpLevelTxt(), "Level 2");
    putOpt(img, 0, 0x77); // a value no entry names: level 1 of the three
    ASSERT_TRUE(e.opt.updateUiByFlashDatas(img));
    EXPECT_EQ(cbb->currentIndex(), 1);

    // Registers: RDP bits 2-1.
    const auto reg = e.opt.regMsgOfRDP();
    ASSERT_TRUE(reg.has_value());
    EXPECT_EQ(reg->raddr, 0x4002201Cu);
    EXPECT_EQ(reg->rboffset, 1u);
    EXPECT_EQ(reg->rbwidth, 2u);
    ASSERT_TRUE(e.opt.updateUiByRegDatas({{0x4002201C, 0x3u << 1}}));
    EXPECT_EQ(cbb->currentText(), "Level 2");
    ASSERT_TRUE(e.opt.updateUiByRegDatas({{0x4002201C, 0x2u << 1}}));
    EXPECT_EQ(cbb->currentIndex(), 1);
    EXPECT_TRUE(e.opt.isReadProtectedByRegValue(0x2u << 1));
    EXPECT_TRUE(e.opt.isReadProtectedByRegValue(0x1u << 1));
    EXPECT_FALSE(e.opt.isReadProtectedByRegValue(0xFFFFFFF9u)); // RDP bits 00, others set

    // "Disable" counts as off; without an RDP field the chip counts as protected.
    ASSERT_TRUE(e.load(fx::rdp3().replace("Level=\"Level 0\"", "Level=\"Disable\"")));
    EXPECT_FALSE(e.opt.isReadProtectedByRegValue(0));
    ASSERT_TRUE(e.load(fx::boolField("B", 0)));
    EXPECT_FALSE(e.opt.regMsgOfRDP().has_value());
    EXPECT_TRUE(e.opt.isReadProtectedByRegValue(0));
    EXPECT_TRUE(e.opt.ifSirvaneCanModifyRDP());
}

TEST(UsrOptTransfer, RegistersVersusFlashWordsAndOrangeMarks)
{
    Editor e;
    ASSERT_TRUE(e.load(fx::rdp3() + fx::boolField("B0", 0) + fx::boolField("NOREG", 1, false) +
                       fx::svalue("S") + fx::wrps(2, false) + fx::udatas(false)));
    auto *b0 = e.child<QCheckBox>("chkBool_B0");
    auto *noreg = e.child<QCheckBox>("chkBool_NOREG");
    auto *sLabel = e.child<QLabel>("lbSValue_S");
    auto *wrp0 = e.child<QCheckBox>("chkWRPs_SEC0");
    QLabel *udLabel = e.opt.userDataTable()->cellWidget(0, 0)->findChild<QLabel *>();
    e.opt.show();
    QCoreApplication::processEvents();

    // Flash word: USER bit 0 = 0 with a valid complement; the register says 1.
    QByteArray img = erased();
    putOpt(img, 0, 0xAA);
    putOpt(img, 2, 0xFE);
    putOpt(img, 4, 0xFF); // write-protection byte with its complement
    ASSERT_TRUE(e.opt.updateUiByFlashDatas(img)) << e.errors.join('\n');
    EXPECT_FALSE(b0->isChecked());
    EXPECT_TRUE(noreg->isChecked());
    EXPECT_EQ(b0->toolTip(), "B0 off");

    ASSERT_TRUE(e.opt.updateUiByRegDatas({{0x4002201C, 1u << 8}}));
    EXPECT_TRUE(b0->isChecked());
    EXPECT_EQ(b0->toolTip(), "B0 on");
    // Fields without a register are marked orange and keep their values.
    EXPECT_TRUE(noreg->styleSheet().contains("#FF9966"));
    EXPECT_TRUE(sLabel->styleSheet().contains("#FF9966"));
    EXPECT_EQ(wrp0->property("chkti").toString(), "2");
    EXPECT_EQ(udLabel->property("lbti").toString(), "2");
    // The style sheets really paint them orange.
    const QColor orange(0xFF, 0x99, 0x66);
    EXPECT_EQ(wrp0->palette().color(QPalette::WindowText), orange);
    EXPECT_EQ(udLabel->palette().color(QPalette::WindowText), orange);
    EXPECT_EQ(sLabel->palette().color(QPalette::WindowText), orange);
    EXPECT_EQ(e.messages.value(0), "Start using register data to update Usr-OPT's Ui...");
    EXPECT_TRUE(e.messages.value(1).startsWith("The orange font indicates"));

    // A flash read brings the normal colours back.
    ASSERT_TRUE(e.opt.updateUiByFlashDatas(img));
    EXPECT_TRUE(noreg->styleSheet().contains("#FFFFFF"));
    EXPECT_TRUE(sLabel->styleSheet().contains("#FFFFFF"));
    EXPECT_EQ(wrp0->property("chkti").toString(), "1");
    EXPECT_EQ(udLabel->property("lbti").toString(), "1");
    EXPECT_EQ(wrp0->palette().color(QPalette::WindowText), QColor(Qt::black));
    EXPECT_EQ(udLabel->palette().color(QPalette::WindowText), QColor(Qt::black));
}

TEST(UsrOptTransfer, MergeKeepsUncoveredBits)
{
    Editor e;
    ASSERT_TRUE(e.load(mergeFields()));
    const QByteArray img = countingArea();
    ASSERT_TRUE(e.opt.updateUiByFlashDatas(img));
    e.child<QComboBox>("cbbVList_RDP")->setCurrentText("Level 1");
    e.child<QCheckBox>("chkBool_B")->setChecked(false);
    e.child<QCheckBox>("chkWRPs_SEC0")->setChecked(true);
    e.child<QCheckBox>("chkWRPs_SEC1")->setChecked(false);
    e.child<QLineEdit>("leSValue_S")->setText("0x5_A");
    e.opt.userDataTable()->cellWidget(0, 1)->findChild<QLineEdit *>()->setText("0xC3");
    const auto merged = e.opt.updateUsrOptDatasByUi(img);
    ASSERT_TRUE(merged.first) << e.errors.join('\n');
    ASSERT_EQ(merged.second.size(), 16);
    EXPECT_EQ(merged.second.toHex(), mergedArea().toHex());
    // Read back, the written values are shown (their complements match now).
    ASSERT_TRUE(e.opt.updateUiByFlashDatas(merged.second));
    EXPECT_EQ(e.opt.getRdpLevelTxt(), "Level 1");
    EXPECT_FALSE(e.child<QCheckBox>("chkBool_B")->isChecked());
    EXPECT_EQ(e.child<QLineEdit>("leSValue_S")->text(), "0x5A");
}

// ---- Round trips over the maker's descriptions -----------------------------------------

TEST(UsrOptMaker, Zelvo32M0ARoundTrip)
{
    ZelvoUsrOpt opt;
    QStringList errs;
    QObject::connect(&opt, &ZelvoUsrOpt::errOut, [&errs](const QString &t) { errs << t; });
    ASSERT_TRUE(opt.getMcuInfo("Zelvo32M0A", makerXmlDir() + "/mcu_inf_link.xml", makerXmlDir()))
        << errs.join('\n');
    EXPECT_EQ(opt.mcuInf.optFlashSize, 0x18);
    EXPECT_FALSE(opt.mcuInf.optFlashReadableByDebuggerWhenRDP);
    EXPECT_EQ(opt.wrpTable()->rowCount(), 16);

    const QByteArray img = zelvo32M0AArea();
    ASSERT_TRUE(opt.updateUiByFlashDatas(img)) << errs.join('\n');
    EXPECT_EQ(opt.getRdpLevelTxt(), "Level 1");
    EXPECT_FALSE(opt.findChild<QCheckBox *>("chkBool_WDG_SW")->isChecked());
    EXPECT_TRUE(opt.findChild<QCheckBox *>("chkBool_nRST_STOP")->isChecked());
    EXPECT_FALSE(opt.findChild<QCheckBox *>("chkBool_nRST_STDBY")->isChecked());
    EXPECT_TRUE(opt.findChild<QCheckBox *>("chkBool_BOOT_SEL")->isChecked());
    EXPECT_EQ(opt.findChild<QComboBox *>("cbbVList_BOR_LEV")->currentText(), "2.2 V");
    EXPECT_EQ(opt.findChild<QLineEdit *>("leSValue_IWDG_RLD")->text(), "0x80");
    for (int n = 0; n < 16; ++n) {
        const bool protectedPage = n < 4 || n == 15;
        EXPECT_EQ(opt.findChild<QCheckBox *>(QStringLiteral("chkWRPs_SEC%1").arg(n))->isChecked(),
                  protectedPage)
            << n;
    }
    EXPECT_EQ(opt.userDataTable()->cellWidget(1, 1)->findChild<QLineEdit *>()->text(), "0x34");
    const auto back = opt.updateUsrOptDatasByUi(img);
    ASSERT_TRUE(back.first) << errs.join('\n');
    EXPECT_EQ(back.second.toHex(), img.toHex());

    // Under read protection the page falls back to OBR and WRPR.
    EXPECT_EQ(opt.usrOptFieldsRegAddrList, QVector<uint32_t>({0x4002201C, 0x40022020}));
    const uint32_t obr = kZelvo32M0AObr;
    ASSERT_TRUE(opt.updateUiByRegDatas({{0x4002201C, obr}, {0x40022020, 0x7FF0}}));
    EXPECT_EQ(opt.getRdpLevelTxt(), "Level 1");
    EXPECT_TRUE(opt.isReadProtectedByRegValue(obr));
    EXPECT_TRUE(opt.findChild<QLabel *>("lbSValue_IWDG_RLD")->styleSheet().contains("#FF9966"));
    EXPECT_TRUE(opt.findChild<QLabel *>("lbVList_BOR_LEV")->styleSheet().contains("#FF9966"));
}

TEST(UsrOptMaker, Zelvo32V103RoundTrip)
{
    for (const char *part : {"Zelvo32V103", "Zelvo32V103N205"}) {
        SCOPED_TRACE(part);
        ZelvoUsrOpt opt(true);
        QStringList errs;
        QObject::connect(&opt, &ZelvoUsrOpt::errOut, [&errs](const QString &t) { errs << t; });
        ASSERT_TRUE(opt.getMcuInfo(part, makerXmlDir() + "/mcu_inf_link.xml", makerXmlDir()))
            << errs.join('\n');
        EXPECT_TRUE(opt.mcuInf.optFlashReadableByDebuggerWhenRDP);
        EXPECT_EQ(opt.mcuInf.jlinkScriptFile,
                  QString(part) == "Zelvo32V103N205" ? "Zelvo32V103N205.JLinkScript" : "");
        EXPECT_EQ(opt.wrpTable()->rowCount(), 32);
        const QByteArray img = zelvo32V103Area();
        ASSERT_TRUE(opt.updateUiByFlashDatas(img)) << errs.join('\n');
        EXPECT_EQ(opt.getRdpLevelTxt(), "Level 0");
        EXPECT_TRUE(opt.findChild<QCheckBox *>("chkWRPs_SEC0")->isChecked());
        EXPECT_FALSE(opt.findChild<QCheckBox *>("chkWRPs_SEC1")->isChecked());
        EXPECT_TRUE(opt.findChild<QCheckBox *>("chkWRPs_SEC31")->isChecked());
        EXPECT_EQ(opt.wrpTable()->item(31, 1)->text(), "0x0801F000");
        const auto back = opt.updateUsrOptDatasByUi(img);
        ASSERT_TRUE(back.first) << errs.join('\n');
        EXPECT_EQ(back.second.toHex(), img.toHex());
    }
}

} // namespace

namespace
{

class OneTextTranslator : public QTranslator
{
public:
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        if (QByteArray(context) == "ZelvoUsrOpt" && QByteArray(source) == "WRPs")
            return QString::fromUtf8("写保护");
        return QString();
    }
};

TEST(UsrOptLayout, DisabledTranslationKeepsTheEditorsTexts)
{
    OneTextTranslator zh;
    QCoreApplication::installTranslator(&zh);
    {
        ZelvoUsrOpt translated;
        EXPECT_EQ(translated.wrpTable()->horizontalHeaderItem(0)->text(),
                  QString::fromUtf8("写保护"));
        ZelvoUsrOpt plain(false, false, true);
        EXPECT_EQ(plain.wrpTable()->horizontalHeaderItem(0)->text(), "WRPs");
    }
    QCoreApplication::removeTranslator(&zh);
}

} // namespace
