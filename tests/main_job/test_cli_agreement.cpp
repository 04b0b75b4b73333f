// The window and the command line agree: the same operations through both leave
// byte-identical chip memory (dumped with the simulator's tool).
#include "main_job_fixture.h"

#include "cbinop/hex386v.h"
#include "mcc_vessa/mcc_vessa.h"
#include "zelvo32_inf/ZelvoUsrOpt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>

namespace
{

QByteArray image(int n, int seed)
{
    QByteArray b(n, '\0');
    quint32 x = 0x2545F491u * quint32(seed + 3);
    for (int i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b[i] = char(x);
    }
    return b;
}

} // namespace

class CliAgreement : public MainJob
{
protected:
    // zelvo-cli on this test's installation and user folders; exit code, or -1.
    int cli(const QStringList &args, QString *err = nullptr)
    {
        const QString program = qEnvironmentVariable("ZELVO_CLI");
        if (program.isEmpty())
            return -1;
        QProcess p;
        p.start(program, args);
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished(5000);
            return -1;
        }
        const QString e = QString::fromUtf8(p.readAllStandardError());
        if (err)
            *err = e;
        if (p.exitStatus() != QProcess::NormalExit)
            return -1;
        if (p.exitCode() != 0)
            ADD_FAILURE() << "zelvo-cli " << args.join(' ').toStdString() << ": "
                          << e.toStdString();
        return p.exitCode();
    }
    struct Memory {
        QByteArray flash, options, mcc;
    };
    Memory memory(bool dualCore)
    {
        Memory m;
        m.flash = chipMemory(0x08000000, dualCore ? 0x20000 : 0x4000);
        m.options = chipMemory(0x1FFFF800, dualCore ? 0x10 : 0x18);
        if (dualCore)
            m.mcc = chipMemory(0x1FFFF000, 0x100);
        return m;
    }
};

TEST_F(CliAgreement, ProgramAndOptionBytesOfTheSingleCoreChip)
{
    REQUIRE_SIM();
    if (qEnvironmentVariable("ZELVO_CLI").isEmpty())
        GTEST_SKIP() << "the command line is not built";
    const QString hex = m_home.path() + QStringLiteral("/app.hex");
    ASSERT_TRUE(hex386v::saveHex386File(hex, image(0x1C00, 1), 0x08000400));

    // The window: program the file, then change option bytes on their page.
    openOnMainFlash();
    selectPage(ui()->tab_Flash);
    ASSERT_TRUE(w->open_spec_file(hex));
    connectTarget();
    ui()->l2_action_debug_program->trigger();
    ASSERT_TRUE(logHas(QStringLiteral("Program sucessfully."))) << log().toStdString();
    selectPage(ui()->tab_OptionBytes);
    ui()->l2_action_debug_read_current_page->trigger();
    ZelvoUsrOpt *opt = w->usrOpt();
    opt->dictUsrOpts.find(QStringLiteral("WDG_SW"))->chkWidget->setChecked(false);
    QComboBox *bor = opt->dictUsrOpts.find(QStringLiteral("BOR_LEV"))->cbbWidget;
    bor->setCurrentIndex(bor->findText(QStringLiteral("2.5 V")));
    opt->dictUsrOpts.find(QStringLiteral("IWDG_RLD"))->leWidget->setText(QStringLiteral("0x5A"));
    opt->dictUsrOpts.find(QStringLiteral("WRPs"))->wrpBoxes[9]->setChecked(true);
    opt->dictUsrOpts.find(QStringLiteral("UsrDatas"))->udEdits[1]->setText(QStringLiteral("0xC3"));
    clearLog();
    ui()->l2_action_debug_program->trigger();
    ASSERT_TRUE(logHas(QStringLiteral("User option: Program user option area successfully.")))
        << log().toStdString();
    disconnectTarget();
    w.reset();
    const Memory byWindow = memory(false);

    // The command line on the same chip from its factory state.
    ASSERT_TRUE(simtool({QStringLiteral("factory-reset")}));
    const Memory fresh = memory(false);
    ASSERT_NE(fresh.flash, byWindow.flash);
    const QStringList dev{QStringLiteral("-d"), QStringLiteral("Zelvo32M0A")};
    ASSERT_EQ(cli(dev + QStringList{QStringLiteral("program"), hex}), 0);
    ASSERT_EQ(cli(dev + QStringList{QStringLiteral("options"), QStringLiteral("set"),
                                    QStringLiteral("WDG_SW=off"), QStringLiteral("BOR_LEV=2.5 V"),
                                    QStringLiteral("IWDG_RLD=0x5A"), QStringLiteral("WRPs.SEC9=on"),
                                    QStringLiteral("UsrDatas.Data1=0xC3")}),
              0);
    const Memory byCli = memory(false);
    EXPECT_EQ(byCli.flash.toHex(), byWindow.flash.toHex());
    EXPECT_EQ(byCli.options.toHex(), byWindow.options.toHex());
}

TEST_F(CliAgreement, ChipEraseProgrammingAndMultiCoreOfTheDualCoreChip)
{
    REQUIRE_SIM();
    if (qEnvironmentVariable("ZELVO_CLI").isEmpty())
        GTEST_SKIP() << "the command line is not built";
    ASSERT_TRUE(simtool(
        {QStringLiteral("attach"), QStringLiteral("--chip"), QStringLiteral("Zelvo32V103")}));
    const QString bin = m_home.path() + QStringLiteral("/app.bin");
    writeAll(bin, image(0x3000, 2));
    // Something the chip erase removes.
    writeAll(m_home.path() + QStringLiteral("/old.bin"), image(0x800, 3));
    ASSERT_TRUE(simtool({QStringLiteral("load"), QStringLiteral("0x08010000"),
                         m_home.path() + QStringLiteral("/old.bin")}));

    open();
    selectDevice(QStringLiteral("Zelvo32V103"));
    selectBank(QStringLiteral("Main Flash"));
    selectPage(ui()->tab_Flash);
    ASSERT_TRUE(w->open_spec_file(bin));
    connectTarget();
    ui()->cB_EraseChipBeforeProgramming->setChecked(true);
    ui()->l2_action_debug_program->trigger();
    ui()->cB_EraseChipBeforeProgramming->setChecked(false);
    selectPage(ui()->tab_MutiCore);
    ui()->l2_action_debug_read_current_page->trigger();
    Mcc_Vessa *mcc = w->findChild<Mcc_Vessa *>();
    ASSERT_TRUE(mcc);
    auto *offset = qobject_cast<QLineEdit *>(mcc->mcc_widgets_dict.value("CORE0_FLASH_OFFSET"));
    ASSERT_TRUE(offset);
    offset->setText(QStringLiteral("0x20"));
    auto *dma1 = qobject_cast<QCheckBox *>(mcc->columnCells("RAM_BLK_DMA_ACC").value(1));
    ASSERT_TRUE(dma1);
    dma1->setChecked(false);
    clearLog();
    ui()->l2_action_debug_program->trigger();
    ASSERT_TRUE(logHas(QStringLiteral("Mcc: Write multi-core configuration successfully!")))
        << log().toStdString();
    disconnectTarget();
    w.reset();
    const Memory byWindow = memory(true);
    ASSERT_EQ(byWindow.flash.mid(0x10000, 0x800), QByteArray(0x800, char(0xFF)));

    ASSERT_TRUE(simtool({QStringLiteral("factory-reset")}));
    ASSERT_TRUE(simtool({QStringLiteral("load"), QStringLiteral("0x08010000"),
                         m_home.path() + QStringLiteral("/old.bin")}));
    const QStringList dev{QStringLiteral("-d"), QStringLiteral("Zelvo32V103")};
    ASSERT_EQ(
        cli(dev + QStringList{QStringLiteral("program"), bin, QStringLiteral("--chip-erase")}), 0);
    ASSERT_EQ(cli(dev + QStringList{QStringLiteral("mcc"), QStringLiteral("set"),
                                    QStringLiteral("CORE0_FLASH_OFFSET=0x20"),
                                    QStringLiteral("RAM_BLK_DMA_ACC.1=off")}),
              0);
    const Memory byCli = memory(true);
    EXPECT_EQ(byCli.flash.toHex(), byWindow.flash.toHex());
    EXPECT_EQ(byCli.options.toHex(), byWindow.options.toHex());
    EXPECT_EQ(byCli.mcc.toHex(), byWindow.mcc.toHex());
}
