// The option-byte commands of the main window and the read-protection flows, end to end.
#include "main_job_fixture.h"

#include "zelvo32_inf/ZelvoUsrOpt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>

class OptionBytes : public MainJobOnMainFlash
{
protected:
    void SetUp() override
    {
        MainJobOnMainFlash::SetUp();
        if (!haveSim)
            return;
        connectTarget();
        ASSERT_TRUE(connected());
    }
    ZelvoUsrOpt *opt() const { return w->usrOpt(); }
    UsrOptEntry *field(const char *name) const
    {
        return opt()->dictUsrOpts.find(QString::fromLatin1(name));
    }
    QCheckBox *boolBox(const char *name) const { return field(name)->chkWidget; }
    QComboBox *list(const char *name) const { return field(name)->cbbWidget; }
    void chooseLevel(const char *name, const char *level)
    {
        list(name)->setCurrentIndex(list(name)->findText(QString::fromLatin1(level)));
    }
    bool readPage()
    {
        selectPage(ui()->tab_OptionBytes);
        clearLog();
        ui()->l2_action_debug_read_current_page->trigger();
        return logHas(QStringLiteral("User option configuration update successfully."));
    }
    void programPage()
    {
        selectPage(ui()->tab_OptionBytes);
        clearLog();
        ui()->l2_action_debug_program->trigger();
    }
    // The option area as the chip holds it (closes and reopens the connection).
    QByteArray optionArea()
    {
        disconnectTarget();
        const QByteArray b = chipMemory(0x1FFFF800, 0x18);
        connectTarget();
        return b;
    }
};

TEST_F(OptionBytes, ReadChangeProgramResetReadBack)
{
    REQUIRE_SIM();
    ASSERT_TRUE(readPage()) << log().toStdString();
    EXPECT_TRUE(logHas(QStringLiteral("User option: Read data from user option area.")));
    EXPECT_TRUE(logHas(QStringLiteral("FLASH_OBR value: 0x")));
    EXPECT_EQ(ui()->comboBox_flashSel->currentText(), QStringLiteral("Main Flash"))
        << "the bank selection is back";
    EXPECT_EQ(w->current_sel_mcu, QStringLiteral("Zelvo32M0A"));
    EXPECT_EQ(list("RDP")->currentText(), QStringLiteral("Level 0"));
    ASSERT_TRUE(boolBox("WDG_SW")->isChecked());

    boolBox("WDG_SW")->setChecked(false);
    chooseLevel("BOR_LEV", "2.5 V");
    field("IWDG_RLD")->leWidget->setText(QStringLiteral("0x5A"));
    field("WRPs")->wrpBoxes[0]->setChecked(true); // protect the first KB
    field("WRPs")->wrpBoxes[9]->setChecked(true);
    field("UsrDatas")->udEdits[0]->setText(QStringLiteral("0x12"));
    field("UsrDatas")->udEdits[1]->setText(QStringLiteral("0xC3"));
    programPage();
    EXPECT_TRUE(logHas(QStringLiteral("User option: Program user option area successfully.")))
        << log().toStdString();
    EXPECT_EQ(ui()->comboBox_flashSel->currentText(), QStringLiteral("Main Flash"));

    const QByteArray area = optionArea();
    ASSERT_EQ(area.size(), 0x18);
    EXPECT_EQ(uchar(area[0]), 0xAA);
    EXPECT_EQ(uchar(area[2]) & 1, 0) << "WDG_SW cleared";
    EXPECT_EQ(uchar(area[2]) ^ uchar(area[3]), 0xFF) << "complement kept";
    EXPECT_EQ(uchar(area[4]), 0x12);
    EXPECT_EQ(uchar(area[6]), 0xC3);
    EXPECT_EQ(uchar(area[8]) & 1, 0) << "SEC0 protected";
    EXPECT_EQ(uchar(area[10]) & 2, 0) << "SEC9 protected";
    EXPECT_EQ(uchar(area[0x10]), 0x5A);
    EXPECT_EQ(uchar(area[0x12]) & 3, 1);

    // Back on screen after a reset, from the chip.
    boolBox("WDG_SW")->setChecked(true);
    field("UsrDatas")->udEdits[0]->setText(QStringLiteral("0xFF"));
    w->debuger()->reset_mcu(true);
    ASSERT_TRUE(readPage());
    EXPECT_FALSE(boolBox("WDG_SW")->isChecked());
    EXPECT_EQ(list("BOR_LEV")->currentText(), QStringLiteral("2.5 V"));
    EXPECT_EQ(field("IWDG_RLD")->leWidget->text().toUpper(), QStringLiteral("0X5A"));
    EXPECT_TRUE(field("WRPs")->wrpBoxes[0]->isChecked());
    EXPECT_TRUE(field("WRPs")->wrpBoxes[9]->isChecked());
    EXPECT_FALSE(field("WRPs")->wrpBoxes[1]->isChecked());
    EXPECT_EQ(field("UsrDatas")->udEdits[0]->text().toUpper(), QStringLiteral("0X12"));
    EXPECT_EQ(w->isMcuReadProtected(), 0);
}

TEST_F(OptionBytes, BadUserDataWritesNothing)
{
    REQUIRE_SIM();
    ASSERT_TRUE(readPage());
    const QByteArray before = optionArea();
    field("UsrDatas")->udEdits[0]->setText(QStringLiteral("FF"));
    programPage();
    EXPECT_TRUE(logHas(QStringLiteral("[Data0] format error in [UsrDatas]")))
        << log().toStdString();
    EXPECT_FALSE(logHas(QStringLiteral("Program user option area")));
    EXPECT_EQ(optionArea(), before);
}

TEST_F(OptionBytes, LevelTwoAsksFirstAndNoWritesNothing)
{
    REQUIRE_SIM();
    ASSERT_TRUE(readPage());
    const QByteArray before = optionArea();
    chooseLevel("RDP", "Level 2");
    yesNoAnswer = 0;
    programPage();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], QStringLiteral("warning: Setting the read protection to [Level 2] will "
                                       "cause the debugger to no longer <br>be able to connect "
                                       "with the current target device. Do you want to "
                                       "continue?"));
    EXPECT_FALSE(logHas(QStringLiteral("Program user option area")));
    EXPECT_EQ(optionArea(), before);
}

TEST_F(OptionBytes, LevelTwoConfirmedLocksTheChip)
{
    REQUIRE_SIM();
    ASSERT_TRUE(readPage());
    chooseLevel("RDP", "Level 2");
    w->dialogs.askYesNo = realDialogs.askYesNo;
    {
        DialogCloser closer; // answers with the first button
        programPage();
        ASSERT_EQ(closer.seen.size(), 1);
        EXPECT_EQ(closer.seen[0].title, QStringLiteral("warning"));
        EXPECT_TRUE(closer.seen[0].text.contains(QStringLiteral("[Level 2]")));
    }
    EXPECT_TRUE(logHas(QStringLiteral("User option: Program user option area successfully.")))
        << log().toStdString();
    EXPECT_EQ(uchar(optionArea()[0]), 0xCC);
    // Loaded at the next reset: the debug port is locked for good.
    w->debuger()->reset_mcu(true);
    disconnectTarget();
    clearLog();
    clickConnect();
    EXPECT_FALSE(connected());
    EXPECT_TRUE(logHas(QStringLiteral("Zelvo32M0A连接失败!")));
}

TEST_F(OptionBytes, ReadProtectionRefusesFlashAccessUntilTheOptionBytesAreErased)
{
    REQUIRE_SIM();
    // Something in flash to lose.
    selectPage(ui()->tab_Flash);
    const QByteArray data(0x200, char(0x5C));
    w->dataBrowser()->disBinDatas(data, data.size(), 0x08000000);
    ui()->l2_action_debug_program->trigger();

    ASSERT_TRUE(readPage());
    chooseLevel("RDP", "Level 1");
    programPage();
    EXPECT_TRUE(logHas(QStringLiteral("User option: Program user option area successfully.")))
        << log().toStdString();
    w->debuger()->reset_mcu(true); // the level is loaded at reset
    EXPECT_EQ(w->isMcuReadProtected(), 1);

    const QString hint = QStringLiteral("Please switch to \"Optoin Bytes\" tab and click \"Erase\" "
                                        "button to disable read protection!");
    selectPage(ui()->tab_Flash);
    clearLog();
    ui()->l2_action_debug_read_current_page->trigger();
    EXPECT_TRUE(logHas(hint)) << log().toStdString();
    EXPECT_TRUE(w->dataBrowser()->toPlainText().isEmpty());
    w->dataBrowser()->disBinDatas(data, data.size(), 0x08000000);
    clearLog();
    ui()->l2_action_debug_program->trigger();
    EXPECT_TRUE(logHas(hint));
    EXPECT_FALSE(logHas(QStringLiteral("Program sucessfully.")));
    // The unique ID is not a protected region of this chip: it still reads.
    clearLog();
    ui()->l2_action_debug_read_uid->trigger();
    EXPECT_TRUE(logHas(QStringLiteral("Read UID successfully."))) << log().toStdString();

    // Under protection the page shows the option registers.
    ASSERT_TRUE(readPage()) << log().toStdString();
    EXPECT_TRUE(logHas(QStringLiteral("Start using register data to update Usr-OPT's Ui...")));
    EXPECT_EQ(list("RDP")->currentText(), QStringLiteral("Level 1"));

    // Erase on the option page lifts the protection and takes the flash with it: it asks
    // first, naming what goes, and a No erases nothing.
    selectPage(ui()->tab_OptionBytes);
    clearLog();
    asked.clear();
    yesNoAnswer = 0;
    ui()->l2_action_debug_erase_chip->trigger();
    ASSERT_EQ(asked.size(), 1) << log().toStdString();
    EXPECT_TRUE(asked[0].contains(QStringLiteral("erases Main Flash, EEPROM of the chip")))
        << asked[0].toStdString();
    EXPECT_TRUE(
        logHas(QStringLiteral("Removing the read protection was cancelled, nothing was erased.")));
    EXPECT_FALSE(logHas(QStringLiteral("Erase OPT area successfully.")));
    EXPECT_EQ(w->isMcuReadProtected(), 1);
    // Program on the page with Level 0 asks the same, and a No writes nothing.
    chooseLevel("RDP", "Level 0");
    asked.clear();
    programPage();
    EXPECT_EQ(asked.size(), 1);
    EXPECT_FALSE(logHas(QStringLiteral("Erase OPT area successfully.")));
    EXPECT_EQ(w->isMcuReadProtected(), 1);

    yesNoAnswer = 1;
    clearLog();
    asked.clear();
    ui()->l2_action_debug_erase_chip->trigger();
    EXPECT_EQ(asked.size(), 1);
    EXPECT_TRUE(logHas(QStringLiteral("Erase OPT area successfully."))) << log().toStdString();
    EXPECT_TRUE(logHas(QStringLiteral("Read protection removed: Main Flash, EEPROM were erased.")));
    EXPECT_EQ(ui()->comboBox_flashSel->currentText(), QStringLiteral("Main Flash"));
    w->debuger()->reset_mcu(true);
    EXPECT_EQ(w->isMcuReadProtected(), 0);
    disconnectTarget();
    EXPECT_EQ(chipMemory(0x08000000, 0x200), QByteArray(0x200, char(0xFF)));
    connectTarget();
    ASSERT_TRUE(readPage());
    EXPECT_EQ(list("RDP")->currentText(), QStringLiteral("Level 0"));
}

TEST_F(OptionBytes, ProgramOnAProtectedChipErasesFirst)
{
    REQUIRE_SIM();
    disconnectTarget(); // the library keeps the chip of an open connection
    w.reset();
    ASSERT_TRUE(simtool({QStringLiteral("set-rdp"), QStringLiteral("1")}));
    open();
    selectDevice(QStringLiteral("Zelvo32M0A"));
    connectTarget();
    w->debuger()->reset_mcu(true);
    ASSERT_EQ(w->isMcuReadProtected(), 1);
    ASSERT_TRUE(readPage());
    chooseLevel("RDP", "Level 0");
    field("UsrDatas")->udEdits[1]->setText(QStringLiteral("0x77"));
    programPage();
    EXPECT_TRUE(logHas(QStringLiteral("Erase OPT area successfully."))) << log().toStdString();
    EXPECT_TRUE(logHas(QStringLiteral("User option: Program user option area successfully.")));
    const QByteArray area = optionArea();
    EXPECT_EQ(uchar(area[0]), 0xAA);
    EXPECT_EQ(uchar(area[6]), 0x77);
    w->debuger()->reset_mcu(true);
    EXPECT_EQ(w->isMcuReadProtected(), 0);
}

TEST_F(OptionBytes, EraseBeforeAndUpdateAfterFlashProgramming)
{
    REQUIRE_SIM();
    ASSERT_TRUE(readPage());
    field("UsrDatas")->udEdits[0]->setText(QStringLiteral("0x3C"));
    selectPage(ui()->tab_Flash);
    const QByteArray data(0x100, char(0x11));
    w->dataBrowser()->disBinDatas(data, data.size(), 0x08000000);
    w->cB_EraseUsrOptBeforeProgram->setChecked(true);
    w->checkBox_UpdateOptAfterProgramInFlashData->setChecked(true);
    clearLog();
    ui()->l2_action_debug_program->trigger();
    EXPECT_TRUE(logHas(QStringLiteral("Erase OPT area successfully."))) << log().toStdString();
    EXPECT_TRUE(logHas(QStringLiteral("Program sucessfully.")));
    EXPECT_TRUE(logHas(QStringLiteral("User option: Program user option area successfully.")));
    EXPECT_EQ(ui()->comboBox_flashSel->currentText(), QStringLiteral("Main Flash"));
    EXPECT_EQ(w->current_sel_mcu, QStringLiteral("Zelvo32M0A"));
    const QByteArray area = optionArea();
    EXPECT_EQ(uchar(area[4]), 0x3C);
    disconnectTarget();
    EXPECT_EQ(chipMemory(0x08000000, 0x100), data);
}

TEST_F(OptionBytes, EraseWithTheOptionBankSelectedStaysThere)
{
    REQUIRE_SIM();
    selectBank(QStringLiteral("optbytes"));
    EXPECT_EQ(w->current_sel_mcu, QStringLiteral("Zelvo32M0A-OPT"));
    selectPage(ui()->tab_OptionBytes);
    clearLog();
    ui()->l2_action_debug_erase_chip->trigger();
    EXPECT_TRUE(logHas(QStringLiteral("Erase OPT area successfully."))) << log().toStdString();
    EXPECT_EQ(ui()->comboBox_flashSel->currentText(), QStringLiteral("optbytes"));
    const QByteArray area = optionArea();
    EXPECT_EQ(uchar(area[0]), 0xAA) << "the erased area unprotects";
    EXPECT_EQ(uchar(area[1]), 0x55);
}

TEST_F(OptionBytes, NoOptionBankKeepsThePreviousBank)
{
    REQUIRE_SIM();
    // A device record without its option bank.
    auto &banks = w->dev_info[QStringLiteral("Zelvo32M0A")].flash_list;
    for (int i = banks.size() - 1; i >= 0; --i)
        if (banks[i].flash_name == QLatin1String("optbytes"))
            banks.remove(i);
    ui()->comboBox_flashSel->removeItem(
        ui()->comboBox_flashSel->findText(QStringLiteral("optbytes")));
    selectBank(QStringLiteral("EEPROM"));
    selectPage(ui()->tab_OptionBytes);
    ui()->lineEdit_flashStartAddr->setText(QStringLiteral("0x0C000010"));
    clearLog();
    EXPECT_FALSE(w->readFromAddr());
    EXPECT_TRUE(
        logHas(QStringLiteral("Current device has no corresponding Flash bank: optbytes!")));
    EXPECT_EQ(ui()->comboBox_flashSel->currentText(), QStringLiteral("EEPROM"));
    EXPECT_EQ(ui()->lineEdit_flashStartAddr->text(), QStringLiteral("0x0C000010"))
        << "the selection never moved: the bank row keeps what was typed";
    EXPECT_EQ(w->erase_current_page(), 0);
}
