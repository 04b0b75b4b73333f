#include "chip/Chip.h"
#include "mcc_vessa/mcc_vessa.h"
#include "zelvo32_inf/ZelvoUsrOpt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <ostream>

inline std::ostream &operator<<(std::ostream &os, const QString &s)
{
    return os << s.toStdString();
}

namespace
{

QString xmlDir()
{
    return QString::fromLocal8Bit(qgetenv("ZELVO_SOURCE_DIR")) + "/data/zelvo_config/config/xml";
}

QByteArray debuggerRead(zsim::Chip &chip, uint32_t addr, uint32_t n, bool *ok)
{
    QByteArray out(int(n), '\0');
    *ok = chip.read(addr, reinterpret_cast<uint8_t *>(out.data()), n, zsim::Master::Debugger) ==
          zsim::BusResult::Ok;
    return out;
}

QByteArray rawArea(const zsim::Chip &chip, uint32_t addr, uint32_t n)
{
    QByteArray out(int(n), '\0');
    chip.rawRead(addr, reinterpret_cast<uint8_t *>(out.data()), n);
    return out;
}

OptWordMap registers(zsim::Chip &chip, const QVector<uint32_t> &addrs)
{
    OptWordMap m;
    for (uint32_t a : addrs) {
        bool ok = false;
        const QByteArray b = debuggerRead(chip, a, 4, &ok);
        EXPECT_TRUE(ok) << a;
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i)
            w |= uint32_t(uint8_t(b[i])) << (8 * i);
        m.insert(a, w);
    }
    return m;
}

// What the page shows, control by control (text of lists and boxes, states of check boxes).
QStringList pageState(const ZelvoUsrOpt &opt, bool registersOnly)
{
    QStringList s;
    for (const auto &p : opt.dictUsrOpts.entries) {
        const UsrOptEntry &e = p.second;
        switch (e.type()) {
        case UsrOptFieldTypeEnum::Bool:
            if (!registersOnly || std::get<OptFieldBool>(e.field).RegvalueIncluded)
                s << p.first + "=" + (e.chkWidget->isChecked() ? "1" : "0");
            break;
        case UsrOptFieldTypeEnum::VList:
            if (!registersOnly || std::get<OptFieldWithValueList>(e.field).RegvalueIncluded)
                s << p.first + "=" + e.cbbWidget->currentText();
            break;
        case UsrOptFieldTypeEnum::SValue:
            if (!registersOnly || std::get<OptFieldSingleValue>(e.field).RegvalueIncluded)
                s << p.first + "=" + e.leWidget->text();
            break;
        case UsrOptFieldTypeEnum::WRPs:
            for (int i = 0; i < e.wrpBoxes.size(); ++i)
                s << QStringLiteral("%1[%2]=%3")
                         .arg(p.first)
                         .arg(i)
                         .arg(e.wrpBoxes[i]->isChecked());
            break;
        case UsrOptFieldTypeEnum::UDatas:
            for (int i = 0; i < e.udEdits.size(); ++i)
                s << QStringLiteral("%1[%2]=%3").arg(p.first).arg(i).arg(e.udEdits[i]->text());
            break;
        }
    }
    return s;
}

// The option half-words (value byte, complement byte) a user might leave on the chip.
void writeOptions(zsim::Chip &chip, const std::vector<std::pair<uint32_t, uint8_t>> &bytes)
{
    for (const auto &b : bytes) {
        const uint8_t pair[2] = {b.second, uint8_t(~b.second)};
        ASSERT_TRUE(chip.rawWrite(chip.profile().optBase + b.first, pair, 2));
    }
    chip.systemReset();
}

struct ChipCase {
    const char *part;
    const char *model;
    std::vector<std::pair<uint32_t, uint8_t>> options;
    int rdpLevel;
};

TEST(DescVsChip, OptionWordsAndRegistersAgree)
{
    const std::vector<ChipCase> cases = {
        {"Zelvo32M0A", "Zelvo32M0A", {}, 0},
        {"Zelvo32M0A",
         "Zelvo32M0A",
         {{0x2, 0x0A},
          {0x4, 0x12},
          {0x6, 0x34},
          {0x8, 0xF0},
          {0xA, 0x7F},
          {0x10, 0x80},
          {0x12, 0xFE}},
         0},
        {"Zelvo32M0A", "Zelvo32M0A", {{0x0, 0xBB}, {0x2, 0x05}, {0x8, 0x00}}, 1},
        {"Zelvo32M0A", "Zelvo32M0A", {{0x0, 0xCC}, {0x4, 0x00}}, 2},
        {"Zelvo32V103", "Zelvo32V103", {}, 0},
        {"Zelvo32V103N205",
         "Zelvo32V103",
         {{0x0, 0xBB}, {0x2, 0x06}, {0x8, 0xFE}, {0xA, 0xEF}, {0xC, 0x00}, {0xE, 0x7F}},
         1},
    };
    for (const ChipCase &c : cases) {
        SCOPED_TRACE(std::string(c.part) + " level " + std::to_string(c.rdpLevel));
        zsim::Chip chip(*zsim::findChipProfile(c.model));
        chip.factoryReset();
        writeOptions(chip, c.options);
        ASSERT_EQ(chip.rdpLevel(), c.rdpLevel);

        ZelvoUsrOpt opt;
        QStringList errs;
        QObject::connect(&opt, &ZelvoUsrOpt::errOut, [&errs](const QString &t) { errs << t; });
        ASSERT_TRUE(opt.getMcuInfo(c.part, xmlDir() + "/mcu_inf_link.xml", xmlDir()))
            << errs.join('\n');
        EXPECT_EQ(opt.mcuInf.optFlashStartAddr, chip.profile().optBase);
        EXPECT_EQ(opt.mcuInf.optFlashSize, chip.profile().optSize);
        EXPECT_EQ(opt.mcuInf.optFlashReadableByDebuggerWhenRDP, chip.profile().optReadableUnderRdp);
        EXPECT_EQ(opt.mcuInf.UID_Addr, chip.profile().uidAddr);
        EXPECT_EQ(opt.mcuInf.mainFlashSizeRegAddr, chip.profile().flashSizeAddr);
        EXPECT_EQ(opt.mcuInf.mainFlashSize, chip.profile().flashSize);
        EXPECT_EQ(opt.mcuInf.mainFlashPageSize, chip.profile().pageSize);

        const OptWordMap regs = registers(chip, opt.usrOptFieldsRegAddrList);
        EXPECT_EQ(regs.value(0x4002201C) & 1u, 0u) << "the chip found a complement mismatch";
        EXPECT_EQ(opt.isReadProtectedByRegValue(regs.value(0x4002201C)), c.rdpLevel >= 1);

        // What the debugger may read of the option area, as the programmer reads it.
        bool readable = false;
        const QByteArray area =
            debuggerRead(chip, chip.profile().optBase, chip.profile().optSize, &readable);
        EXPECT_EQ(readable, c.rdpLevel == 0 || chip.profile().optReadableUnderRdp);
        const QByteArray stored = rawArea(chip, chip.profile().optBase, chip.profile().optSize);
        if (readable) {
            EXPECT_EQ(area.toHex(), stored.toHex());
        }

        ASSERT_TRUE(opt.updateUiByFlashDatas(stored)) << errs.join('\n');
        const QStringList fromWords = pageState(opt, true);
        ASSERT_TRUE(opt.updateUiByRegDatas(regs)) << errs.join('\n');
        EXPECT_EQ(pageState(opt, true), fromWords);

        // Merging the page shown from the words gives the stored bytes back.
        ASSERT_TRUE(opt.updateUiByFlashDatas(stored));
        const auto back = opt.updateUsrOptDatasByUi(stored);
        ASSERT_TRUE(back.first) << errs.join('\n');
        EXPECT_EQ(back.second.toHex(), stored.toHex());

        // Edits written back are taken by the chip without an option error.
        if (c.rdpLevel == 2)
            continue;
        opt.findChild<QCheckBox *>("chkBool_WDG_SW")->toggle();
        opt.findChild<QCheckBox *>("chkWRPs_SEC1")->toggle();
        opt.userDataTable()->cellWidget(0, 1)->findChild<QLineEdit *>()->setText("0x5C");
        const auto edited = opt.updateUsrOptDatasByUi(stored);
        ASSERT_TRUE(edited.first) << errs.join('\n');
        const QStringList shown = pageState(opt, true);
        ASSERT_TRUE(chip.rawWrite(chip.profile().optBase,
                                  reinterpret_cast<const uint8_t *>(edited.second.constData()),
                                  uint32_t(edited.second.size())));
        chip.systemReset();
        const OptWordMap after = registers(chip, opt.usrOptFieldsRegAddrList);
        EXPECT_EQ(after.value(0x4002201C) & 1u, 0u) << "the chip found a complement mismatch";
        EXPECT_EQ((after.value(0x4002201C) >> 16) & 0xFFu, 0x5Cu);
        ASSERT_TRUE(opt.updateUiByRegDatas(after));
        EXPECT_EQ(pageState(opt, true), shown);
        ASSERT_TRUE(opt.updateUiByFlashDatas(edited.second));
        EXPECT_EQ(pageState(opt, true), shown);
    }
}

TEST(DescVsChip, MccAreaOfTheModel)
{
    zsim::Chip chip(*zsim::findChipProfile("Zelvo32V103"));
    chip.factoryReset();
    Mcc_Vessa mcc;
    ASSERT_TRUE(mcc.initMccFieldsAccordingToXmlSoup(xmlDir() + "/zelvo32v103.xml"));
    EXPECT_EQ(mcc.mccFields.FlashAddr, chip.profile().mccBase);
    EXPECT_EQ(mcc.mccFields.FlashLen, chip.profile().mccSize);

    QByteArray img(int(chip.profile().mccSize), '\0');
    for (int i = 0; i < img.size(); ++i)
        img[i] = char((i * 37 + 11) & 0xFF);
    img[0x58] = char(0xA5); // RISCV_SEC_OPT knows two values only
    ASSERT_TRUE(chip.rawWrite(chip.profile().mccBase,
                              reinterpret_cast<const uint8_t *>(img.constData()),
                              uint32_t(img.size())));
    bool ok = false;
    const QByteArray area = debuggerRead(chip, chip.profile().mccBase, chip.profile().mccSize, &ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(mcc.updateWidgetsByBinData(area));
    const auto back = mcc.getBinDataFromWidgets(QSysInfo::LittleEndian);
    ASSERT_TRUE(back.first);
    EXPECT_EQ(back.second.toHex(), area.toHex());
}

} // namespace
