// Connection and control, and the read, erase and program commands, through the real
// binding against the simulated probe.
#include "main_job_fixture.h"

#include "FirmwareFile.h"
#include "FirmwareFormats.h"

#include "cbinop/hex386v.h"
#include "usetting/usetting.h"
#include "usr_def.h"

#include <QCheckBox>
#include <QProgressBar>
#include <QTimer>

namespace
{
QByteArray pattern(int n, int seed)
{
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        b[i] = char((i * 13 + seed * 29 + (i >> 7)) & 0xFF);
    return b;
}

QList<QAction *> debugActions(Ui::mainUI *ui)
{
    return {ui->l2_action_debug_ContinuousOpTest_T,
            ui->l2_action_debug_program,
            ui->l2_action_debug_read_current_page,
            ui->l2_action_debug_erase_chip,
            ui->actionResetNoHalt,
            ui->l2_action_debug_read_uid,
            ui->actionResetAndHalt,
            ui->actionHaltMcu,
            ui->actionGo};
}
} // namespace

class Target : public MainJobOnMainFlash
{
protected:
    void expectDebugActions(bool enabled)
    {
        for (QAction *a : debugActions(ui()))
            EXPECT_EQ(a->isEnabled(), enabled) << a->objectName().toStdString();
    }
    QString chipOfBank(const QString &device, const QString &bank) const
    {
        for (const FlashBankRecord &r : w->dev_info.value(device).flash_list)
            if (r.flash_name == bank)
                return r.chip_name;
        return QString();
    }
};

TEST_F(Target, ConnectAndDisconnectEachBankOfTheSingleCoreChip)
{
    REQUIRE_SIM();
    EXPECT_EQ(ui()->l2_action_debug_connect->text(), QStringLiteral("Connect target device(&C)"));
    expectDebugActions(false);
    for (const QString bank : {"Main Flash", "optbytes", "EEPROM"}) {
        selectBank(bank);
        clearLog();
        clickConnect();
        const QString chip = chipOfBank(QStringLiteral("Zelvo32M0A"), bank);
        ASSERT_TRUE(connected()) << bank.toStdString() << "\n" << log().toStdString();
        EXPECT_EQ(w->current_sel_mcu, chip);
        EXPECT_EQ(w->if_target_mcu_connected(), 1);
        EXPECT_EQ(ui()->l2_action_debug_connect->text(), QStringLiteral("Disconnect"));
        EXPECT_TRUE(logHas(QStringLiteral("%1 connected successfully.").arg(chip)));
        expectDebugActions(true);
        clickConnect();
        EXPECT_FALSE(connected());
        EXPECT_EQ(w->if_target_mcu_connected(), 0);
        EXPECT_TRUE(logHas(QStringLiteral("The connection has been disconnected.")));
        EXPECT_EQ(ui()->l2_action_debug_connect->text(),
                  QStringLiteral("Connect the target device"));
        expectDebugActions(false);
    }
}

TEST_F(Target, ConnectEachBankOfTheDualCoreChip)
{
    REQUIRE_SIM();
    w.reset();
    ASSERT_TRUE(simtool(
        {QStringLiteral("attach"), QStringLiteral("--chip"), QStringLiteral("Zelvo32V103")}));
    open();
    for (const QString device : {"Zelvo32V103", "Zelvo32V103N205"}) {
        selectDevice(device);
        for (int i = 0; i < ui()->comboBox_flashSel->count(); ++i) {
            ui()->comboBox_flashSel->setCurrentIndex(i);
            const QString bank = ui()->comboBox_flashSel->currentText();
            clearLog();
            clickConnect();
            EXPECT_TRUE(connected()) << device.toStdString() << " " << bank.toStdString() << "\n"
                                     << log().toStdString();
            EXPECT_EQ(w->current_sel_mcu, chipOfBank(device, bank));
            disconnectTarget();
        }
    }
    // The RISC-V core's device hands its J-Link script to the library.
    selectDevice(QStringLiteral("Zelvo32V103N205"));
    EXPECT_EQ(w->cbbResetType->count(), 2);
}

TEST_F(Target, ReconnectOnlyForABankOfAnotherDevice)
{
    REQUIRE_SIM();
    connectTarget();
    ASSERT_TRUE(connected());
    clearLog();
    selectBank(QStringLiteral("EEPROM"));
    EXPECT_TRUE(logHas(QStringLiteral("Connect to device: Zelvo32M0A-EEPROM.")));
    EXPECT_EQ(w->current_sel_mcu, QStringLiteral("Zelvo32M0A-EEPROM"));
    EXPECT_TRUE(connected());

    // A second bank of the same J-Link device: no new connection.
    FlashBankRecord twin{QStringLiteral("EEPROM twin"), QStringLiteral("0x0C000000"),
                         QStringLiteral("0x100"), QStringLiteral("Zelvo32M0A-EEPROM")};
    w->dev_info[QStringLiteral("Zelvo32M0A")].flash_list.append(twin);
    ui()->comboBox_flashSel->addItem(twin.flash_name);
    clearLog();
    selectBank(twin.flash_name);
    EXPECT_FALSE(logHas(QStringLiteral("Connect to device"))) << log().toStdString();
    EXPECT_EQ(ui()->lineEdit_flashSize->text(), QStringLiteral("0x100"));

    // Two banks of one name: the connection takes the last of them.
    FlashBankRecord dup{QStringLiteral("EEPROM twin"), QStringLiteral("0x08000000"),
                        QStringLiteral("0x4000"), QStringLiteral("Zelvo32M0A")};
    w->dev_info[QStringLiteral("Zelvo32M0A")].flash_list.append(dup);
    disconnectTarget();
    clickConnect();
    EXPECT_EQ(w->current_sel_mcu, QStringLiteral("Zelvo32M0A"));
    disconnectTarget();

    // Not connected: a bank change connects nothing.
    clearLog();
    selectBank(QStringLiteral("Main Flash"));
    EXPECT_FALSE(connected());
    EXPECT_FALSE(logHas(QStringLiteral("Connect to device")));
}

TEST_F(Target, FailedConnectStoresTheChoicesAndCloses)
{
    REQUIRE_SIM();
    w.reset();
    ASSERT_TRUE(
        simtool({QStringLiteral("fault"), QStringLiteral("connect-fails"), QStringLiteral("1")}));
    open();
    selectDevice(QStringLiteral("Zelvo32M0A"));
    w->cbbDbgInterfaceSel->setCurrentIndex(w->cbbDbgInterfaceSel->findText(QStringLiteral("JTAG")));
    w->cbbDebugInterfaceSpeed->setCurrentIndex(15);
    w->cbbResetType->setCurrentIndex(2);
    clearLog();
    clickConnect();
    EXPECT_FALSE(connected());
    expectDebugActions(false);
    EXPECT_EQ(w->if_target_mcu_connected(), 0);
    EXPECT_TRUE(logHas(QStringLiteral("[ err ] Zelvo32M0A连接失败!"))) << log().toStdString();
    EXPECT_TRUE(logHas(QStringLiteral("disconnect from Zelvo32M0A.")));

    UsrSetting stored(false, nullptr, settingFile());
    EXPECT_EQ(stored.debugTool, QStringLiteral("JLink"));
    EXPECT_EQ(stored.debugInterface, QStringLiteral("JTAG"));
    EXPECT_EQ(stored.debugInterfaceSpeed, QStringLiteral("15"));
    EXPECT_EQ(stored.debugResetType, QStringLiteral("2"));
    EXPECT_EQ(stored.devName, QStringLiteral("Zelvo32M0A"));
}

TEST_F(Target, SpeedTextsAndTheLibrarysWireTime)
{
    REQUIRE_SIM();
    const struct {
        const char *text;
        bool ok;
        int khz;
    } speeds[] = {{"Auto", true, 0},    {"5KHz", true, 5},      {"500KHz", true, 500},
                  {"1MHz", true, 1000}, {"23MHz", true, 23000}, {"25MHz", true, 25000}};
    for (const auto &s : speeds) {
        w->cbbDebugInterfaceSpeed->setCurrentIndex(
            w->cbbDebugInterfaceSpeed->findText(QString::fromLatin1(s.text)));
        EXPECT_EQ(w->getDbgSpeed(), qMakePair(s.ok, s.khz)) << s.text;
    }
    EXPECT_EQ(w->cbbDebugInterfaceSpeed->itemText(15), QStringLiteral("23MHz"));

    // The chosen speed reaches the library: the same read takes ten times the wire time at
    // a tenth of the speed.
    auto wireTimeOfRead = [this](const char *speed) {
        disconnectTarget();
        w->cbbDebugInterfaceSpeed->setCurrentIndex(
            w->cbbDebugInterfaceSpeed->findText(QString::fromLatin1(speed)));
        connectTarget();
        const double before = simStats().value(QStringLiteral("wire_seconds"));
        EXPECT_TRUE(w->udebuger_read_memory(0x20000000, 0x800).first);
        return simStats().value(QStringLiteral("wire_seconds")) - before;
    };
    const double fast = wireTimeOfRead("1MHz");
    EXPECT_EQ(simStats().value(QStringLiteral("last_speed_khz")), 1000.0);
    const double slow = wireTimeOfRead("100KHz");
    EXPECT_EQ(simStats().value(QStringLiteral("last_speed_khz")), 100.0);
    ASSERT_GT(fast, 0.0);
    EXPECT_NEAR(slow / fast, 10.0, 1.0);

    // The reset type number is the entry's index: the library receives it, and it is stored
    // with the choices it was sent with.
    disconnectTarget();
    w->cbbResetType->setCurrentIndex(2);
    EXPECT_EQ(w->cbbResetType->currentText(), QStringLiteral("2:Reset Pin"));
    connectTarget();
    EXPECT_TRUE(connected());
    EXPECT_EQ(simStats().value(QStringLiteral("last_reset_type"), -1), 2.0);
    EXPECT_EQ(UsrSetting(false, nullptr, settingFile()).debugResetType, QStringLiteral("2"));
}

// The simulator's --uid is written as the window shows the ID.
TEST_F(Target, UniqueIdMostSignificantByteFirst)
{
    REQUIRE_SIM();
    EXPECT_EQ(McuProgrammer::uidText(QByteArray::fromHex("01020304")),
              QStringLiteral("04 03 02 01 "));
    w.reset();
    ASSERT_TRUE(
        simtool({QStringLiteral("attach"), QStringLiteral("--chip"), QStringLiteral("Zelvo32M0A"),
                 QStringLiteral("--uid"), QStringLiteral("0102030405060708090A0B0C")}));
    open();
    selectDevice(QStringLiteral("Zelvo32M0A"));
    connectTarget();
    clearLog();
    ui()->l2_action_debug_read_uid->trigger();
    EXPECT_TRUE(logHas(QStringLiteral("Start address of UID: 0x1FFFF7AC, UID length: 12 bytes.")));
    EXPECT_TRUE(
        logHas(QStringLiteral("UID(hex and MSB): 01 02 03 04 05 06 07 08 09 0A 0B 0C \n")) ||
        log().endsWith(QStringLiteral("01 02 03 04 05 06 07 08 09 0A 0B 0C ")))
        << log().toStdString();
    EXPECT_TRUE(logHas(QStringLiteral("Read UID successfully.")));
    EXPECT_TRUE(logHas(QStringLiteral("Reset mcu with no halt: Zelvo32M0A.")));
}

TEST_F(Target, UniqueIdReadFailureResetsAndReportsIt)
{
    REQUIRE_SIM();
    w.reset();
    ASSERT_TRUE(
        simtool({QStringLiteral("fault"), QStringLiteral("read-fail-after"), QStringLiteral("0")}));
    open();
    selectDevice(QStringLiteral("Zelvo32M0A"));
    connectTarget();
    ASSERT_TRUE(connected()) << log().toStdString();
    clearLog();
    EXPECT_FALSE(w->read_chip_uid());
    EXPECT_TRUE(logHas(QStringLiteral("[ err ] Failed to read UID!"))) << log().toStdString();
    EXPECT_FALSE(logHas(QStringLiteral("Read UID successfully.")));
    EXPECT_TRUE(logHas(QStringLiteral("Reset mcu with no halt: Zelvo32M0A.")));
}

TEST_F(Target, ResetHaltAndGo)
{
    REQUIRE_SIM();
    clearLog();
    ui()->actionResetNoHalt->setEnabled(true);
    w->resetTargetMcuSlot();
    EXPECT_TRUE(logHas(QStringLiteral("[ msg ] Please connect the target device before RESET!")));
    connectTarget();
    ui()->actionResetAndHalt->trigger();
    EXPECT_TRUE(logHas(QStringLiteral("Reset and halt mcu: Zelvo32M0A.")));
    EXPECT_TRUE(w->debuger()->is_halted());
    ui()->actionGo->trigger();
    EXPECT_FALSE(w->debuger()->is_halted());
    ui()->actionHaltMcu->trigger();
    EXPECT_TRUE(w->debuger()->is_halted());
    ui()->actionResetNoHalt->trigger();
    EXPECT_TRUE(logHas(QStringLiteral("Reset mcu with no halt: Zelvo32M0A.")));
}

TEST_F(Target, ProgramHexAndBinAndReadThemBack)
{
    REQUIRE_SIM();
    selectPage(ui()->tab_Flash);
    const QByteArray hexData = pattern(0x1000, 1);
    const QString hex = m_home.path() + QStringLiteral("/app.hex");
    ASSERT_TRUE(hex386v::saveHex386File(hex, hexData, 0x08000400));
    ASSERT_TRUE(w->open_spec_file(hex));
    connectTarget();
    clearLog();
    ui()->l2_action_debug_program->trigger();
    EXPECT_TRUE(
        logHas(QStringLiteral("4096 bytes of data will be programed to the target memory.")));
    EXPECT_TRUE(logHas(QStringLiteral("Start programming from 0x08000400 of Main Flash.")));
    EXPECT_TRUE(logHas(QStringLiteral("Program sucessfully."))) << log().toStdString();
    EXPECT_EQ(readAll(usr_def::tmpFirmwareFile()), hexData);

    // Read the whole bank back into the browser, with the progress bar at its end.
    clearLog();
    ui()->l2_action_debug_read_current_page->trigger();
    EXPECT_TRUE(logHas(QStringLiteral("Read data successfully."))) << log().toStdString();
    const QByteArray back = w->dataBrowser()->toBinData().second;
    ASSERT_EQ(back.size(), 0x4000);
    EXPECT_EQ(back.mid(0x400, 0x1000), hexData);
    EXPECT_EQ(w->dataBrowser()->startDisAddr(), 0x08000000u);
    EXPECT_EQ(ui()->pB_read->maximum(), 0x4000);
    EXPECT_EQ(ui()->pB_read->value(), 0x4000);

    // A binary file at the bank's start.
    const QByteArray binData = pattern(0x2000, 2);
    const QString bin = m_home.path() + QStringLiteral("/app.bin");
    writeAll(bin, binData);
    ASSERT_TRUE(w->open_spec_file(bin));
    clearLog();
    ui()->l2_action_debug_program->trigger();
    EXPECT_TRUE(logHas(QStringLiteral("Program sucessfully."))) << log().toStdString();
    disconnectTarget();
    const QByteArray chip = chipMemory(0x08000000, 0x4000);
    EXPECT_EQ(chip.left(0x2000), binData);
    EXPECT_EQ(chip.mid(0x2000), QByteArray(0x2000, char(0xFF)))
        << "the HEX file's data beyond the binary's sectors were erased";
}

// Program compares the target's sector CRCs first: an unchanged image downloads nothing,
// one changed byte rewrites its sector only, and the log says how many were skipped.
TEST_F(Target, ProgramSkipsTheSectorsTheTargetAlreadyHolds)
{
    REQUIRE_SIM();
    selectPage(ui()->tab_Flash);
    connectTarget();
    ASSERT_TRUE(connected()) << log().toStdString();
    QByteArray image = pattern(0x1000, 3); // 32 sectors of 128 bytes
    const auto program = [&] {
        w->dataBrowser()->disBinDatas(image, image.size(), 0x08000000);
        clearLog();
        ASSERT_TRUE(simtool({QStringLiteral("stats"), QStringLiteral("--clear")}));
        ASSERT_EQ(w->programFromAddr(), 1) << log().toStdString();
    };
    const auto inOrder = [this](const QStringList &lines) {
        int at = -1;
        for (const QString &l : lines) {
            const int next = log().indexOf(l);
            if (next <= at)
                return false;
            at = next;
        }
        return true;
    };
    const QString skipped =
        QStringLiteral("%1 of 32 sectors are unchanged (by their CRC on the target) and are "
                       "skipped.");

    program();
    EXPECT_TRUE(logHas(skipped.arg(0))) << log().toStdString();

    program();
    EXPECT_TRUE(inOrder({QStringLiteral("4096 bytes of data will be programed"),
                         QStringLiteral("Start programming from 0x08000000 of Main Flash."),
                         skipped.arg(32), QStringLiteral("Program sucessfully.")}))
        << log().toStdString();
    EXPECT_EQ(simStats().value(QStringLiteral("calls.DownloadFile")), 0.0);

    image[0x345] = char(~image[0x345]);
    program();
    EXPECT_TRUE(logHas(skipped.arg(31))) << log().toStdString();
    const QMap<QString, double> stats = simStats();
    EXPECT_EQ(stats.value(QStringLiteral("calls.DownloadFile")), 1.0);
    EXPECT_EQ(stats.value(QStringLiteral("calls.sim.pages_programmed")), 1.0);
    disconnectTarget();
    EXPECT_EQ(chipMemory(0x08000000, image.size()), image);
}

TEST_F(Target, OneFileOverMainFlashAndEepromProgramsBothBanks)
{
    REQUIRE_SIM();
    selectPage(ui()->tab_Flash);
    const QByteArray flash = pattern(0x200, 5), eeprom = pattern(0x20, 6);
    QByteArray text;
    QString why;
    ASSERT_TRUE(zcore::FirmwareFormats::write(
        zcore::FirmwareFormat::IntelHex, {{0x08000100, flash}, {0x0C000020, eeprom}}, &text, &why));
    const QString hex = m_home.path() + QStringLiteral("/both.hex");
    writeAll(hex, text);
    clearLog();
    ASSERT_TRUE(w->open_spec_file(hex)) << log().toStdString();
    EXPECT_EQ(w->dataBrowser()->toBinData().second, flash);
    EXPECT_TRUE(logHas(QStringLiteral("The file also holds 32 bytes for EEPROM at 0x0C000020; "
                                      "Program writes them through that bank.")));
    // The data's CRC is the main flash part's, not that of all the file's data.
    EXPECT_TRUE(logHas(QStringLiteral("CRC of data = 0x%1, CRC of file = ")
                           .arg(zcore::FirmwareFile::crcText(flash))))
        << log().toStdString();
    connectTarget();
    clearLog();
    ui()->l2_action_debug_program->trigger();
    EXPECT_TRUE(logHas(QStringLiteral("Start programming from 0x08000100 of Main Flash.")));
    EXPECT_TRUE(logHas(QStringLiteral("Start programming from 0x0C000020 of EEPROM.")))
        << log().toStdString();
    EXPECT_FALSE(logHas(QStringLiteral("Failed to program EEPROM!"))) << log().toStdString();
    EXPECT_TRUE(w->if_target_mcu_connected() == 1);
    disconnectTarget();
    EXPECT_EQ(chipMemory(0x08000100, flash.size()), flash);
    EXPECT_EQ(chipMemory(0x0C000020, eeprom.size()), eeprom);

    // Data outside every bank: refused with the range.
    ASSERT_TRUE(zcore::FirmwareFormats::write(
        zcore::FirmwareFormat::IntelHex, {{0x08000100, flash}, {0x30000000, eeprom}}, &text, &why));
    writeAll(hex, text);
    clearLog();
    EXPECT_FALSE(w->open_spec_file(hex));
    EXPECT_TRUE(logHas(QStringLiteral("The data at [0x30000000, 0x30000020) lies in no memory "
                                      "bank of the device.")))
        << log().toStdString();
}

TEST_F(Target, ComparisonIsSkippedForTheOptionBank)
{
    REQUIRE_SIM();
    selectPage(ui()->tab_Flash);
    connectTarget();
    const QByteArray data = pattern(0x800, 3);
    w->dataBrowser()->disBinDatas(data, data.size(), 0x08000000);
    ui()->l2_action_debug_program->trigger();
    // The same data again: with comparison nothing is written.
    auto pagesProgrammed = [this] {
        const QString key = QStringLiteral("calls.sim.pages_programmed");
        const double before = simStats().value(key);
        clearLog();
        ui()->l2_action_debug_program->trigger();
        EXPECT_TRUE(logHas(QStringLiteral("Program sucessfully."))) << log().toStdString();
        return simStats().value(key) - before;
    };
    EXPECT_EQ(pagesProgrammed(), 0.0);
    ui()->cB_ForceProgramming->setChecked(true);
    EXPECT_GT(pagesProgrammed(), 0.0) << "\"No comparison.\" reprograms";
    ui()->cB_ForceProgramming->setChecked(false);

    // The option bank from this page: always without comparison.
    selectBank(QStringLiteral("optbytes"));
    ui()->l2_action_debug_read_current_page->trigger();
    const QByteArray opt = w->dataBrowser()->toBinData().second;
    ASSERT_EQ(opt.size(), 0x18);
    EXPECT_GT(pagesProgrammed(), 0.0) << "the option area is written although it holds the data";
    EXPECT_TRUE(logHas(QStringLiteral("Start programming from 0x1FFFF800 of optbytes.")));
}

TEST_F(Target, RunAfterProgrammingRunsTheDemonstration)
{
    REQUIRE_SIM();
    selectPage(ui()->tab_Flash);
    ASSERT_TRUE(
        w->open_spec_file(distDir() + QStringLiteral("/zelvo_config/demo/Zelvo32M0A_demo.bin")));
    connectTarget();
    ui()->cB_runAfterWrite->setChecked(false);
    ui()->l2_action_debug_program->trigger();
    EXPECT_TRUE(w->debuger()->is_halted());
    ui()->cB_runAfterWrite->setChecked(true);
    ui()->l2_action_debug_program->trigger();
    EXPECT_FALSE(w->debuger()->is_halted());
    const double before = simStats().value(QStringLiteral("instructions"));
    w->debuger()->is_halted();
    usrDelayMs(20);
    w->debuger()->is_halted();
    EXPECT_GT(simStats().value(QStringLiteral("instructions")), before) << "the core runs";
    // And it runs from main flash without faulting: halting finds it in the flash image.
    ASSERT_TRUE(w->debuger()->halt());
    const quint32 pc = w->debuger()->readReg(15).second;
    EXPECT_TRUE((pc >= 0x08000000 && pc < 0x08004000) || pc < 0x4000) << std::hex << pc;
}

TEST_F(Target, EraseAndRefusals)
{
    REQUIRE_SIM();
    selectPage(ui()->tab_Flash);
    // Erase, refused or not, selects the remembered bank again and refreshes its row.
    const QString bankSize = ui()->lineEdit_flashSize->text();
    ui()->lineEdit_flashSize->setText(QStringLiteral("0x100"));
    clearLog();
    w->erase_current_page();
    EXPECT_TRUE(logHas(QStringLiteral("Please connect to the target device first!")));
    EXPECT_EQ(ui()->lineEdit_flashSize->text(), bankSize);
    EXPECT_FALSE(w->readFromAddr());
    EXPECT_TRUE(logHas(QStringLiteral("Please connect to the target device before data reading!")));
    EXPECT_EQ(w->programFromAddr(), -1);

    connectTarget();
    const QByteArray data = pattern(0x400, 4);
    w->dataBrowser()->disBinDatas(data, data.size(), 0x08000000);
    ui()->l2_action_debug_program->trigger();
    clearLog();
    ui()->l2_action_debug_erase_chip->trigger();
    EXPECT_TRUE(logHas(QStringLiteral("Erase sucessfully."))) << log().toStdString();

    // Empty browser.
    w->dataBrowser()->clearDisContent();
    clearLog();
    EXPECT_EQ(w->programFromAddr(), -1);
    EXPECT_TRUE(logHas(QStringLiteral("Please load firmware first!")));

    // A read of nothing, and incomplete fields, are refused instead of waiting.
    ui()->lineEdit_flashSize->setText(QStringLiteral("0x0"));
    clearLog();
    EXPECT_FALSE(w->readFromAddr());
    EXPECT_TRUE(logHas(QStringLiteral("The number of bytes to read must be greater than 0!")));
    ui()->lineEdit_flashSize->setText(QStringLiteral("0x"));
    clearLog();
    EXPECT_FALSE(w->readFromAddr());
    EXPECT_TRUE(logHas(QStringLiteral("Please enter a valid start address and size!")));
    EXPECT_FALSE(w->udebuger_read_memory(0x08000000, 0).first);

    // Program on a page without a branch of its own only resets.
    selectPage(ui()->tab_MergeDownload);
    clearLog();
    EXPECT_EQ(w->programFromAddr(), 1);
    EXPECT_TRUE(logHas(QStringLiteral("Reset mcu with no halt: Zelvo32M0A.")));
    disconnectTarget();
    EXPECT_EQ(chipMemory(0x08000000, 0x400), QByteArray(0x400, char(0xFF)));
}

TEST_F(Target, AnOperationStartedDuringAnotherIsRefused)
{
    REQUIRE_SIM();
    selectPage(ui()->tab_Flash);
    connectTarget();
    bool fired = false;
    bool shownEnabled = true;
    // While the read waits for the worker, the user clicks Program and Connect.
    QTimer::singleShot(0, w.get(), [&] {
        fired = true;
        // Program shows disabled meanwhile; started all the same, the guard refuses it.
        shownEnabled = ui()->l2_action_debug_program->isEnabled();
        ui()->l2_action_debug_program->trigger();
        ui()->l2_action_debug_connect->trigger();
    });
    clearLog();
    ui()->l2_action_debug_read_current_page->trigger();
    EXPECT_TRUE(fired);
    EXPECT_FALSE(shownEnabled);
    expectDebugActions(true);
    // Both clicks are refused (a repeated line is shown once, with its count).
    EXPECT_TRUE(logHas(QStringLiteral("Another operation on the target device is still running, "
                                      "please try again after it ends! (2 times)")))
        << log().toStdString();
    EXPECT_TRUE(logHas(QStringLiteral("Read data successfully.")));
    EXPECT_TRUE(connected()) << "the refused click leaves the connection as it was";
    EXPECT_FALSE(w->targetOperationRunning());
    EXPECT_TRUE(ui()->comboBox_flashSel->isEnabled());
}

TEST_F(Target, MergeAndProgram)
{
    REQUIRE_SIM();
    const QByteArray a = pattern(0x100, 5), b = pattern(0x80, 6);
    const QString pa = m_home.path() + QStringLiteral("/a.bin"),
                  pb = m_home.path() + QStringLiteral("/b.bin");
    writeAll(pa, a);
    writeAll(pb, b);
    ui()->leMergeFilePath1->setText(pa);
    ui()->leMergeOffset1->setText(QStringLiteral("0x08001000"));
    ui()->leMergeFilePath2->setText(pb);
    ui()->leMergeOffset2->setText(QStringLiteral("0x08001200"));
    clearLog();
    ui()->pushButton_mergeAndDownload->click();
    EXPECT_TRUE(logHas(QStringLiteral("Please connect the target device before programming!")));

    connectTarget();
    clearLog();
    ui()->pushButton_mergeAndDownload->click();
    EXPECT_TRUE(logHas(QStringLiteral(
        "Firmware merging succeeded. The size of the merged firmware is 640 Bytes")));
    EXPECT_TRUE(logHas(QStringLiteral("Start programming from address 0x08001000 of Main Flash")));
    EXPECT_TRUE(logHas(QStringLiteral("下载成功!"))) << log().toStdString();

    // Beyond the bank: refused before anything is written.
    ui()->leMergeOffset1->setText(QStringLiteral("0x08003F00"));
    ui()->leMergeOffset2->setText(QStringLiteral("0x08004000"));
    clearLog();
    ui()->pushButton_mergeAndDownload->click();
    EXPECT_TRUE(logHas(QStringLiteral("Programming from the current address will exceed the valid "
                                      "address of the target Flash. Cancel the programming "
                                      "operation!")));
    disconnectTarget();
    const QByteArray chip = chipMemory(0x08001000, 0x280);
    EXPECT_EQ(chip, a + QByteArray(0x100, char(0xFF)) + b);
}

// The merge page's Program goes through the read-protection check as the Flash Data page's
// does: a protected chip is never handed to the library's download.
TEST_F(Target, MergeAndProgramRefusesAProtectedChip)
{
    REQUIRE_SIM();
    const QString pa = m_home.path() + QStringLiteral("/a.bin"),
                  pb = m_home.path() + QStringLiteral("/b.bin");
    writeAll(pa, pattern(0x100, 5));
    writeAll(pb, pattern(0x80, 6));
    ui()->leMergeFilePath1->setText(pa);
    ui()->leMergeOffset1->setText(QStringLiteral("0x08001000"));
    ui()->leMergeFilePath2->setText(pb);
    ui()->leMergeOffset2->setText(QStringLiteral("0x08001200"));
    ASSERT_TRUE(simtool({QStringLiteral("set-rdp"), QStringLiteral("1")}));
    connectTarget();
    clearLog();
    ui()->pushButton_mergeAndDownload->click();
    EXPECT_TRUE(logHas(QStringLiteral("Please switch to \"Optoin Bytes\" tab and click \"Erase\" "
                                      "button to disable read protection!")))
        << log().toStdString();
    EXPECT_FALSE(logHas(QStringLiteral("下载成功!")));
    EXPECT_FALSE(logHas(QStringLiteral("Program Failed!")));
}
