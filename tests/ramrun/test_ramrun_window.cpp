// The main window's chip-erase programming, Multi-Cores page and continuous test against
// the simulated Zelvo32M0A and dual-core chip: the window's own commands drive the real
// worker, binding and simulated probe.
#include "main_job_fixture.h"

#include "mcc_vessa/mcc_vessa.h"
#include "usetting/usetting.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTimer>

namespace
{

QByteArray pattern(int n, int seed)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char((i * 11 + seed + (i >> 8)) & 0xFF);
    return b;
}

class RamRunWindow : public MainJob
{
protected:
    QCheckBox *box(const char *name) { return w->mccVessa()->findChild<QCheckBox *>(name); }
    QLineEdit *edit(const char *name) { return w->mccVessa()->findChild<QLineEdit *>(name); }
    void program(const QByteArray &data, bool chipErase)
    {
        w->dataBrowser()->disBinDatas(data, data.size(), 0x08000000);
        ui()->cB_EraseChipBeforeProgramming->setChecked(chipErase);
        selectPage(ui()->tab_Flash);
    }
};

} // namespace

TEST_F(RamRunWindow, M0aChipEraseProgramsAndReadsBack)
{
    REQUIRE_SIM();
    openWith("Zelvo32M0A", "Zelvo32M0A");
    EXPECT_FALSE(ui()->tabWidgetProgram->isTabEnabled(2));
    selectBank("Main Flash");
    connectTarget();
    ASSERT_TRUE(connected()) << log().toStdString();
    const QByteArray data = pattern(3000, 5);
    program(data, true);
    clearLog();
    ASSERT_EQ(w->programFromAddr(), 1) << log().toStdString();
    EXPECT_TRUE(logHas("Algorithm: The verification is successful!"));
    EXPECT_TRUE(w->debuger()->signal_process_en.load());

    // Read back through the window into a cleared browser.
    w->dataBrowser()->clearDisContent();
    ui()->lineEdit_flashSize->setText(QStringLiteral("0x%1").arg(data.size(), 0, 16));
    ASSERT_TRUE(w->readFromAddr()) << log().toStdString();
    EXPECT_EQ(w->dataBrowser()->toBinData().second, data);
    disconnectTarget();
    EXPECT_EQ(chipMemory(0x08000000, 0x4000).left(data.size()), data);

    // No MCC area on this chip: saving parameters is refused.
    clearLog();
    w->saveCurrentmccParameters();
    EXPECT_TRUE(logHas("The current MCU does not have an MCC module!"));
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(RamRunWindow, N205ChipEraseThroughTheWindow)
{
    REQUIRE_SIM();
    openWith("Zelvo32V103", "Zelvo32V103N205");
    connectTarget();
    ASSERT_TRUE(connected()) << log().toStdString();
    const QByteArray data = pattern(12000, 9);
    program(data, true);
    clearLog();
    ASSERT_EQ(w->programFromAddr(), 1) << log().toStdString();
    EXPECT_TRUE(logHas("Algorithm: The verification is successful!"));
    EXPECT_FALSE(logHas("Loading the FlashLoader failed!"));
    disconnectTarget();
    EXPECT_EQ(chipMemory(0x08000000, data.size()), data);
}

TEST_F(RamRunWindow, MultiCoresReadChangeProgramReadBackSaveAndLoad)
{
    REQUIRE_SIM();
    openWith("Zelvo32V103", "Zelvo32V103");
    ASSERT_TRUE(ui()->tabWidgetProgram->isTabEnabled(2));
    // The page follows every device change.
    selectDevice("Zelvo32M0A");
    EXPECT_FALSE(ui()->tabWidgetProgram->isTabEnabled(2));
    selectDevice("Zelvo32V103N205"); // shares the description, but has no bank for the area
    EXPECT_FALSE(ui()->tabWidgetProgram->isTabEnabled(2));
    selectDevice("Zelvo32V103");
    selectBank("Main Flash");
    connectTarget();
    ASSERT_TRUE(connected()) << log().toStdString();
    selectPage(ui()->tab_MutiCore);

    clearLog();
    ASSERT_TRUE(w->readFromAddr());
    EXPECT_TRUE(logHas("Mcc: Multi core configuration updated successfully."))
        << log().toStdString();
    EXPECT_EQ(ui()->comboBox_flashSel->currentText(), QStringLiteral("Main Flash"));
    EXPECT_EQ(edit("leSm4Key")->text().toLower(), "0x" + QString(32, 'f'));

    edit("leSm4Key")->setText("0x00112233445566778899aabbccddeeff");
    box("chkRiscvSecOpt")->setChecked(true);
    box("chk_FLASH_Cache_3")->setChecked(false);
    edit("le_FLASH_ID_3")->setText("0x1f");
    clearLog();
    ASSERT_EQ(w->programFromAddr(), 1) << log().toStdString();
    EXPECT_TRUE(logHas("Mcc: Write multi-core configuration successfully!")) << log().toStdString();
    EXPECT_EQ(ui()->comboBox_flashSel->currentText(), QStringLiteral("Main Flash"));

    // Read back into a page that shows something else.
    box("chkRiscvSecOpt")->setChecked(false);
    edit("le_FLASH_ID_3")->setText("0x0");
    ASSERT_TRUE(w->readFromAddr());
    EXPECT_TRUE(box("chkRiscvSecOpt")->isChecked());
    EXPECT_EQ(edit("le_FLASH_ID_3")->text().toLower(), "0x1f");
    EXPECT_FALSE(box("chk_FLASH_Cache_3")->isChecked());

    // Save and load a parameters file; its path is remembered in the user settings.
    const QString file = m_home.path() + "/params/mcc.bin";
    QDir().mkpath(m_home.path() + "/params");
    saveAnswer = {file, QString()};
    clearLog();
    w->saveCurrentmccParameters();
    EXPECT_TRUE(logHas("MCC parameters saved successfully.")) << log().toStdString();
    EXPECT_EQ(w->usrSetting()->mccParameterFilePath, file);
    EXPECT_EQ(UsrSetting(false, nullptr, w->usrSetting()->settingFilePath()).mccParameterFilePath,
              file);
    edit("le_FLASH_ID_3")->setText("0x2");
    openAnswer = file;
    w->loadMccParameters();
    EXPECT_EQ(edit("le_FLASH_ID_3")->text().toLower(), "0x1f");

    disconnectTarget();
    const QByteArray area = chipMemory(0x1FFFF000, 0x100);
    EXPECT_EQ(readAll(file), area);
    ASSERT_EQ(area.size(), 0x100);
    EXPECT_EQ(area.mid(0x40, 16), QByteArray::fromHex("00112233445566778899aabbccddeeff"));
    EXPECT_EQ(quint8(area[0x58]), 0xA5);
    EXPECT_EQ(quint8(area[0x60]), 0xF7);
    EXPECT_EQ(quint8(area[0x97]), 0x1F);
}

TEST_F(RamRunWindow, MultiCoresRefusedUnderReadProtection)
{
    REQUIRE_SIM();
    openWith("Zelvo32V103", "Zelvo32V103");
    ASSERT_TRUE(simtool({"set-rdp", "1"}));
    selectBank("Main Flash");
    connectTarget();
    ASSERT_TRUE(connected()) << log().toStdString();
    selectPage(ui()->tab_MutiCore);
    clearLog();
    EXPECT_FALSE(w->readFromAddr()); // the page could not be refreshed: no successful read
    EXPECT_FALSE(logHas("Read data successfully."));
    EXPECT_TRUE(
        logHas("Mcc: Current device enabled read protection, can not read data in mcc area!"))
        << log().toStdString();
    EXPECT_TRUE(logHas("Mcc: Multi core configuration update failed!"));
    clearLog();
    EXPECT_EQ(w->programFromAddr(), -1);
    EXPECT_FALSE(logHas("Mcc: Write multi-core configuration successfully!"));
    disconnectTarget();
    EXPECT_EQ(chipMemory(0x1FFFF000, 0x100), QByteArray(0x100, char(0xFF)));
}

TEST_F(RamRunWindow, ContinuousTestCountsStopsAndLocksTheDebugActions)
{
    REQUIRE_SIM();
    openWith("Zelvo32M0A", "Zelvo32M0A");
    selectBank("Main Flash");
    connectTarget();
    ASSERT_TRUE(connected()) << log().toStdString();
    program(pattern(600, 2), false);

    // A count of 3 stops after 3; the debug actions are off while it runs.
    int runs = 0;
    bool actionsOff = true;
    QObject::connect(w->debuger(), &DebugerTool::si_reset, [&](const QString &) {
        ++runs;
        actionsOff &= !ui()->l2_action_debug_program->isEnabled() &&
                      !ui()->l2_action_debug_ContinuousOpTest_T->isEnabled();
    });
    inputAnswer = {true, QStringLiteral("3, 0")};
    clearLog();
    ui()->l2_action_debug_ContinuousOpTest_T->trigger();
    EXPECT_TRUE(asked.contains("Continuous programming test"));
    EXPECT_TRUE(logHas("Successive programming times: 3.")) << log().toStdString();
    EXPECT_FALSE(logHas("Successive programming times: 4."));
    EXPECT_GT(runs, 0);
    EXPECT_TRUE(actionsOff);
    EXPECT_TRUE(ui()->l2_action_debug_program->isEnabled());

    // The window's own dialog shows the prompt as it stands; its default "2, 10" runs twice.
    const auto answered = w->dialogs.inputLine;
    w->dialogs.inputLine = realDialogs.inputLine;
    {
        DialogCloser closer;
        clearLog();
        ui()->l2_action_debug_ContinuousOpTest_T->trigger();
        ASSERT_EQ(closer.seen.size(), 1);
        EXPECT_EQ(closer.seen[0].title, QStringLiteral("Continuous programming test"));
        EXPECT_TRUE(closer.seen[0].text.endsWith(
            QStringLiteral("and separate them with \",\".</p></body></html>")))
            << closer.seen[0].text.toStdString();
    }
    w->dialogs.inputLine = answered;
    EXPECT_TRUE(logHas("Successive programming times: 2.")) << log().toStdString();
    EXPECT_FALSE(logHas("Successive programming times: 3."));

    // "0, 0" runs until a programming run fails: the probe drops the connection after a
    // number of calls.
    disconnectTarget();
    ASSERT_TRUE(simtool({"fault", "drop-after", "300"}));
    connectTarget();
    ASSERT_TRUE(connected()) << log().toStdString();
    inputAnswer = {true, QStringLiteral("0, 0")};
    clearLog();
    ui()->l2_action_debug_ContinuousOpTest_T->trigger();
    // The probe is gone: the window shows the not-connected state, debug actions off.
    EXPECT_FALSE(connected());
    EXPECT_FALSE(ui()->l2_action_debug_program->isEnabled());
    disconnectTarget();
    ASSERT_TRUE(simtool({"fault", "drop-after", "-1"}));
    // Several runs, then the failing one ends the test.
    EXPECT_TRUE(logHas("Successive programming times: 2.")) << log().toStdString();
    EXPECT_TRUE(logHas("Failed to program!"));

    // Not connected: refused before the dialog.
    asked.clear();
    clearLog();
    ui()->l2_action_debug_ContinuousOpTest_T->setEnabled(true);
    w->continuous_op_test();
    EXPECT_TRUE(logHas("Please connect the target first!"));
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(RamRunWindow, CancelStopsChipEraseProgrammingBetweenPagesAndSaysWhatIsLeft)
{
    REQUIRE_SIM();
    openWith("Zelvo32M0A", "Zelvo32M0A");
    selectBank("Main Flash");
    // The flash takes its real time per half-word, so the pages take a while.
    ASSERT_TRUE(simtool({"fault", "timing", "1"}));
    connectTarget();
    ASSERT_TRUE(connected()) << log().toStdString();
    const QByteArray data = pattern(0x3000, 9);
    program(data, true);
    clearLog();
    QPushButton *cancel = w->cancelButton();
    ASSERT_NE(cancel, nullptr);
    EXPECT_TRUE(cancel->isHidden());
    // Cancel as soon as the first page is in.
    bool clicked = false;
    QTimer poll;
    poll.setInterval(2);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!clicked && !cancel->isHidden() && cancel->isEnabled() &&
            w->stageProgressText().startsWith(QStringLiteral("Program")) &&
            ui()->pB_read->value() >= 1) {
            clicked = true;
            cancel->click();
        }
    });
    poll.start();
    ui()->l2_action_debug_program->trigger();
    poll.stop();
    ASSERT_TRUE(clicked) << log().toStdString();
    EXPECT_TRUE(logHas("Cancelling: the operation stops at its next chunk or page."));
    EXPECT_TRUE(logHas("Algorithm: Programming cancelled after")) << log().toStdString();
    EXPECT_TRUE(logHas("the chip was erased")) << log().toStdString();
    EXPECT_FALSE(logHas("Algorithm: The programming was successful."));
    EXPECT_TRUE(cancel->isHidden()) << "shown only while an operation runs";
    disconnectTarget();
    ASSERT_TRUE(simtool({"fault", "timing", "0"}));
    const QByteArray chip = chipMemory(0x08000000, data.size());
    EXPECT_EQ(chip.left(0x100), data.left(0x100)) << "the first page is programmed";
    EXPECT_EQ(chip.right(0x100), QByteArray(0x100, char(0xFF))) << "the last page is blank";
}
