// Commands of the main window as the user reaches them (menus, buttons, pages) against the
// simulated chip: what each one reports, and that a failure is reported as one.
#include "main_job_fixture.h"

#include "cbinop/hex386v.h"
#include "mcc_vessa/mcc_vessa.h"
#include "usr_def.h"
#include "zelvo32_inf/ZelvoUsrOpt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace
{

class WindowCommands : public MainJobOnMainFlash
{
protected:
    ZelvoUsrOpt *opt() const { return w->usrOpt(); }
    UsrOptEntry *field(const char *name) const
    {
        return opt()->dictUsrOpts.find(QString::fromLatin1(name));
    }
    // The dual-core chip, connected on its main flash, Multi-Cores page read from the chip.
    void openMultiCores()
    {
        openWith("Zelvo32V103", "Zelvo32V103");
        selectBank("Main Flash");
        connectTarget();
        ASSERT_TRUE(connected()) << log().toStdString();
        selectPage(ui()->tab_MutiCore);
        ASSERT_TRUE(w->readFromAddr()) << log().toStdString();
    }
    QLineEdit *mccEdit(const char *name) const
    {
        return w->mccVessa()->findChild<QLineEdit *>(QString::fromLatin1(name));
    }
    int checkedWrpBoxes() const
    {
        int n = 0;
        for (const auto &b : field("WRPs")->wrpBoxes)
            n += b && b->isChecked() ? 1 : 0;
        return n;
    }
};

} // namespace

TEST_F(WindowCommands, EditMenuSelectsAndUnselectsEveryWriteProtectionBit)
{
    REQUIRE_SIM();
    const int total = field("WRPs")->wrpBoxes.size();
    ASSERT_EQ(total, 16);
    field("WRPs")->wrpBoxes[3]->setChecked(true);
    ui()->l2_action_debug_SelectAllWrp_A->trigger();
    EXPECT_EQ(checkedWrpBoxes(), total);
    ui()->l2_action_debug_UnSelectAllWrp_U->trigger();
    EXPECT_EQ(checkedWrpBoxes(), 0);
}

TEST_F(WindowCommands, MultiCoreEditorReportsToTheLogAndASkippedKeyFailsTheWrite)
{
    REQUIRE_SIM();
    openMultiCores();
    mccEdit("leSm4Key")->setText("0x" + QString(30, '1')); // one byte short
    mccEdit("leRamOffset")->setText("0x1");
    clearLog();
    EXPECT_EQ(w->programFromAddr(), -1);
    EXPECT_TRUE(logHas("[ err ] The input data length of [SM4_KEY] field is incorrect!"))
        << log().toStdString();
    EXPECT_TRUE(logHas("Failed to convert MCC configuration into corresponding data!"));
    EXPECT_FALSE(logHas("Mcc: Write multi-core configuration successfully!"));
    EXPECT_EQ(ui()->comboBox_flashSel->currentText(), QStringLiteral("Main Flash"));
    disconnectTarget();
    EXPECT_EQ(chipMemory(0x1FFFF000, 0x100), QByteArray(0x100, char(0xFF)))
        << "nothing of the configuration was written";
}

namespace
{
// A page with a bank of its own on a chip that has it.
struct BankPage {
    const char *chip;
    const char *device;
    const char *page; // object name of the page
    const char *failure;
};
const BankPage kBankPages[] = {
    {"Zelvo32M0A", "Zelvo32M0A", "tab_OptionBytes", "Failed to update user option configuration!"},
    {"Zelvo32V103", "Zelvo32V103", "tab_MutiCore", "Mcc: Multi core configuration update failed!"},
};
} // namespace

TEST_F(WindowCommands, AFailedPageReadIsNoSuccessfulRead)
{
    REQUIRE_SIM();
    for (const BankPage &c : kBankPages) {
        SCOPED_TRACE(c.page);
        openWith(c.chip, c.device);
        selectBank("Main Flash");
        connectTarget();
        ASSERT_TRUE(connected()) << log().toStdString();
        // Every read fails from the next probe open on (the page's bank reconnects).
        ASSERT_TRUE(simtool({"fault", "read-fail-after", "0"}));
        selectPage(w->findChild<QWidget *>(c.page));
        clearLog();
        EXPECT_FALSE(w->readFromAddr());
        EXPECT_TRUE(logHas(c.failure)) << log().toStdString();
        EXPECT_FALSE(logHas("Read data successfully."));
        disconnectTarget();
        ASSERT_TRUE(simtool({"fault", "read-fail-after", "-1"}));
    }
}

TEST_F(WindowCommands, AFailedPageWriteFailsProgramAndStopsTheContinuousTest)
{
    REQUIRE_SIM();
    const struct {
        BankPage where;
        const char *error;
        const char *success;
    } cases[] = {
        {kBankPages[0], "User option: Failed to program user option area!",
         "User option: Program user option area successfully."},
        {kBankPages[1], "Failed to write multi-core configuration!",
         "Mcc: Write multi-core configuration successfully!"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.where.page);
        openWith(c.where.chip, c.where.device);
        selectBank("Main Flash");
        connectTarget();
        ASSERT_TRUE(connected()) << log().toStdString();
        selectPage(w->findChild<QWidget *>(c.where.page));
        ASSERT_TRUE(w->readFromAddr()) << log().toStdString();
        // Something to write (a download of what the chip holds programs nothing).
        if (w->mccVessa()->isVisibleTo(ui()->tabWidgetProgram->currentWidget()))
            mccEdit("leRamOffset")->setText("0x1");
        else
            field("UsrDatas")->udEdits[0]->setText(QStringLiteral("0x12"));
        // The flash loader never returns from programming; the page's write reopens the
        // probe, where the fault takes effect.
        ASSERT_TRUE(simtool({"fault", "flash-hangs", "ProgramPage"}));
        clearLog();
        EXPECT_EQ(w->programFromAddr(), -1);
        EXPECT_TRUE(logHas(c.error)) << log().toStdString();
        EXPECT_FALSE(logHas(c.success));
        EXPECT_EQ(ui()->comboBox_flashSel->currentText(), QStringLiteral("Main Flash"));

        inputAnswer = {true, QStringLiteral("3, 0")};
        clearLog();
        ui()->l2_action_debug_ContinuousOpTest_T->trigger();
        EXPECT_TRUE(logHas(c.error)) << log().toStdString();
        EXPECT_FALSE(logHas("Successive programming times: 1.")) << log().toStdString();
        disconnectTarget();
        ASSERT_TRUE(simtool({"fault", "flash-hangs", "0"}));
    }
}

TEST_F(WindowCommands, SavedFileFormatFollowsTheNameAndOpensAgainFromHistory)
{
    REQUIRE_SIM();
    QByteArray data(0x40, Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 + 1);
    const struct {
        const char *name;   // as typed in the dialog
        const char *filter; // the dialog's chosen filter
        const char *saved;  // the file written
        bool hex;
    } cases[] = {
        {"readback.hex", "bin file (*.bin)", "readback.hex", true},
        {"readback.bin", "hex file (*.hex)", "readback.bin", false},
        {"READBACK.HEX", "bin file (*.bin)", "READBACK.HEX", true},
        {"noext", "hex file (*.hex)", "noext.hex", true},
        {"noext2", "bin file (*.bin)", "noext2.bin", false},
        {"image.v1", "bin file (*.bin)", "image.v1.bin", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        w->dataBrowser()->disBinDatas(data, data.size(), 0x08000200);
        const QString typed = m_home.path() + "/" + c.name;
        const QString saved = m_home.path() + "/" + c.saved;
        saveAnswer = {typed, QString::fromLatin1(c.filter)};
        ui()->l2_action_file_save->trigger();
        ASSERT_TRUE(QFileInfo::exists(saved));
        if (c.hex) {
            const auto parsed = hex386v::hex386file_prase(saved);
            ASSERT_EQ(parsed.first, 1);
            EXPECT_EQ(parsed.second.start_addr, 0x08000200u);
            EXPECT_EQ(parsed.second.content, data);
        } else {
            EXPECT_EQ(readAll(saved), data);
        }
        EXPECT_EQ(QString::fromUtf8(readAll(usr_def::firmwareLoadPaths_main())).split('\n')[0],
                  saved);
    }

    // Opened again from the history menu, the saved .hex file shows its data.
    const QString hexFile = m_home.path() + "/readback.hex";
    auto choose = [this](const QString &path) {
        for (QAction *a : ui()->menu_file_firmwareLoadHistory_2->actions())
            if (a->text() == path)
                a->trigger();
        QCoreApplication::processEvents();
    };
    w->dataBrowser()->clearDisContent();
    clearLog();
    choose(hexFile);
    EXPECT_EQ(w->dataBrowser()->toBinData().second, data) << log().toStdString();

    // A file that is there but does not parse keeps its record and says so.
    writeAll(hexFile, "not a hex file\n");
    clearLog();
    choose(hexFile);
    EXPECT_TRUE(logHas(hexFile + " could not be read, the record is kept.")) << log().toStdString();
    EXPECT_FALSE(logHas("was not fonud"));
    EXPECT_TRUE(QString::fromUtf8(readAll(usr_def::firmwareLoadPaths_main())).contains(hexFile));
    bool listed = false;
    for (QAction *a : ui()->menu_file_firmwareLoadHistory_2->actions())
        listed |= a->text() == hexFile;
    EXPECT_TRUE(listed);
}

TEST_F(WindowCommands, ReadWaitFollowsTheSpeed)
{
    // At least twice the wire time of ten bits per byte at the speed (the slowest offered
    // one for the automatic speed), and still finite.
    const struct {
        qint64 bytes;
        int khz;
    } cases[] = {{4, 5},         {128 * 1024, 5},  {128 * 1024, 0}, {4096, 100},
                 {0x4000, 1000}, {1 << 20, 50000}, {0x7FFFFFFF, 5}, {1, 50000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes at " + std::to_string(c.khz) + " kHz");
        const double wireMs = double(c.bytes) * 10.0 / double(c.khz > 0 ? c.khz : 5);
        const qint64 bound = McuProgrammer::readWaitBoundMs(c.bytes, c.khz);
        EXPECT_GE(double(bound), 2.0 * wireMs);
        EXPECT_GE(bound, 10000) << "a short read still has room for the probe's round trips";
        EXPECT_LT(double(bound), 10.0 * wireMs + 60000.0);
    }
    // 128 KiB at 5 kHz needs some 260 s on the wire.
    EXPECT_GT(McuProgrammer::readWaitBoundMs(128 * 1024, 5), 262144 * 2);
}

TEST_F(WindowCommands, AReadThatRunsOutOfTimeIsStoppedBeforeTheNextOne)
{
    REQUIRE_SIM();
    // Each chunk takes its (shortened) wire time at 5 kHz: longer than the wait allows.
    ASSERT_TRUE(simtool({"fault", "timing", "1"}));
    w->cbbDebugInterfaceSpeed->setCurrentIndex(w->cbbDebugInterfaceSpeed->findText("5KHz"));
    connectTarget();
    ASSERT_TRUE(connected()) << log().toStdString();
    ui()->lineEdit_flashSize->setText(QStringLiteral("0x3000"));
    w->readWaitLimitMs = 300;
    clearLog();
    EXPECT_FALSE(w->readFromAddr());
    EXPECT_TRUE(logHas("Failed to read data with debugger!")) << log().toStdString();
    EXPECT_FALSE(w->debuger()->isRunning()) << "the worker's read was stopped";
    EXPECT_FALSE(logHas("The debugger does not answer"));

    // The next read is not cut short by the end of the stopped one.
    w->readWaitLimitMs = 0;
    clearLog();
    const QPair<bool, QByteArray> r = w->udebuger_read_memory(0x08000000, 0x100);
    EXPECT_TRUE(r.first) << log().toStdString();
    EXPECT_EQ(r.second.size(), 0x100);
    disconnectTarget();
    ASSERT_TRUE(simtool({"fault", "timing", "0"}));
}

// A read whose library call outlasts the wait: the window waits for the stopped read to
// end (its chunk is bounded), so the probe is free for the next read.
TEST_F(WindowCommands, AReadBlockedInTheLibraryEndsBeforeTheNextOne)
{
    REQUIRE_SIM();
    connectTarget();
    ASSERT_TRUE(connected()) << log().toStdString();
    // Longer than a wait of a few seconds for the worker, shorter than a chunk's bound.
    ASSERT_TRUE(simtool({"fault", "call-blocks", "JLINKARM_ReadMem", "7"}));
    w->readWaitLimitMs = 300;
    clearLog();
    EXPECT_FALSE(w->udebuger_read_memory(0x08000000, 0x100).first);
    EXPECT_TRUE(logHas("Failed to read data with debugger!")) << log().toStdString();
    EXPECT_FALSE(w->debuger()->isRunning()) << "the stopped read ended";
    EXPECT_FALSE(logHas("The debugger does not answer"));

    ASSERT_TRUE(simtool({"fault", "call-blocks", "0", "0"}));
    w->readWaitLimitMs = 0;
    clearLog();
    const QPair<bool, QByteArray> r = w->udebuger_read_memory(0x08000000, 0x100);
    EXPECT_TRUE(r.first) << log().toStdString();
    EXPECT_EQ(r.second.size(), 0x100);
    disconnectTarget();
}

namespace
{
// Answers the next modal message box with its second button and remembers its buttons.
class SecondButtonAnswerer
{
public:
    QStringList buttons;
    int seen = 0;
    SecondButtonAnswerer()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *dlg = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dlg)
                return;
            ++seen;
            auto *yes = dlg->findChild<QPushButton *>(QStringLiteral("btn_yes"));
            auto *no = dlg->findChild<QPushButton *>(QStringLiteral("btn_no"));
            buttons = QStringList{yes ? yes->text() : QString(), no ? no->text() : QString()};
            if (no)
                no->click();
            else
                dlg->done(0);
        });
        m_timer.start();
    }

private:
    QTimer m_timer;
};
} // namespace

TEST_F(WindowCommands, LevelTwoConfirmationSpeaksTheWindowLanguageAndCancelSaysSo)
{
    REQUIRE_SIM();
    const struct {
        const char *language;
        QString yes, no;
    } cases[] = {{"en", "Yes", "No"}, {"zh_cn", QStringLiteral("是"), QStringLiteral("否")}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        w.reset();
        QByteArray settings = readAll(QStringLiteral("zelvo_config/config/setting.xml"));
        settings.replace("<Language name=\"\"",
                         QByteArray("<Language name=\"") + c.language + "\"");
        writeAll(settingFile(), settings);
        open();
        selectDevice("Zelvo32M0A");
        selectBank("Main Flash");
        connectTarget();
        ASSERT_TRUE(connected()) << log().toStdString();
        selectPage(ui()->tab_OptionBytes);
        ASSERT_TRUE(w->readFromAddr()) << log().toStdString();
        QComboBox *rdp = field("RDP")->cbbWidget;
        rdp->setCurrentIndex(rdp->findText(QStringLiteral("Level 2")));
        ASSERT_GE(rdp->currentIndex(), 0);
        w->dialogs.askYesNo = realDialogs.askYesNo;
        disconnectTarget();
        const QByteArray before = chipMemory(0x1FFFF800, 0x18);
        connectTarget();
        clearLog();
        {
            SecondButtonAnswerer answer;
            EXPECT_EQ(w->programFromAddr(), -1);
            EXPECT_EQ(answer.seen, 1);
            EXPECT_EQ(answer.buttons, QStringList({c.yes, c.no}));
        }
        EXPECT_TRUE(logHas(QCoreApplication::translate(
            "McuProgrammer", "Programming the option bytes was cancelled, nothing was written.")))
            << log().toStdString();
        disconnectTarget();
        EXPECT_EQ(chipMemory(0x1FFFF800, 0x18), before);
    }
}

TEST_F(WindowCommands, EraseOnTheOptionPageShowsTheErasedValues)
{
    REQUIRE_SIM();
    connectTarget();
    ASSERT_TRUE(connected()) << log().toStdString();
    selectPage(ui()->tab_OptionBytes);
    ASSERT_TRUE(w->readFromAddr()) << log().toStdString();
    QLineEdit *data0 = field("UsrDatas")->udEdits[0];
    QCheckBox *wdg = field("WDG_SW")->chkWidget;
    data0->setText(QStringLiteral("0x12"));
    wdg->setChecked(false);
    ASSERT_EQ(w->programFromAddr(), 1) << log().toStdString();
    ASSERT_TRUE(w->readFromAddr());
    ASSERT_EQ(data0->text().toUpper(), QStringLiteral("0X12"));

    clearLog();
    ui()->l2_action_debug_erase_chip->trigger();
    EXPECT_TRUE(logHas("Erase OPT area successfully.")) << log().toStdString();
    EXPECT_TRUE(logHas("User option configuration update successfully."));
    EXPECT_EQ(data0->text().toUpper(), QStringLiteral("0XFF")) << "the page shows the chip";
    EXPECT_TRUE(wdg->isChecked());
    // Program now writes what the page shows, not the values from before the erase.
    ASSERT_EQ(w->programFromAddr(), 1) << log().toStdString();
    disconnectTarget();
    const QByteArray area = chipMemory(0x1FFFF800, 0x18);
    EXPECT_EQ(uchar(area[4]), 0xFF);
    EXPECT_EQ(uchar(area[2]) & 1, 1);

    // When the page cannot be read after the erase, Program refuses until it has been.
    connectTarget();
    data0->setText(QStringLiteral("0x34"));
    ASSERT_TRUE(simtool({"fault", "read-fail-after", "0"}));
    clearLog();
    ui()->l2_action_debug_erase_chip->trigger();
    EXPECT_TRUE(logHas("Failed to update user option configuration!")) << log().toStdString();
    clearLog();
    EXPECT_EQ(w->programFromAddr(), -1);
    EXPECT_TRUE(logHas("The option bytes were erased: please read them from the target device "
                       "before programming!"))
        << log().toStdString();
    EXPECT_FALSE(logHas("Program user option area"));
    disconnectTarget();
    ASSERT_TRUE(simtool({"fault", "read-fail-after", "-1"}));
    connectTarget();
    ASSERT_TRUE(w->readFromAddr()) << log().toStdString();
    EXPECT_EQ(w->programFromAddr(), 1) << log().toStdString();
}

TEST_F(WindowCommands, OversizedMergeIsRefusedBeforeTheOptionBytesAreErased)
{
    REQUIRE_SIM();
    connectTarget();
    ASSERT_TRUE(connected()) << log().toStdString();
    // Option bytes worth keeping.
    selectPage(ui()->tab_OptionBytes);
    ASSERT_TRUE(w->readFromAddr());
    field("UsrDatas")->udEdits[0]->setText(QStringLiteral("0x5A"));
    ASSERT_EQ(w->programFromAddr(), 1) << log().toStdString();
    disconnectTarget();
    const QByteArray before = chipMemory(0x1FFFF800, 0x18);
    ASSERT_EQ(uchar(before[4]), 0x5A);
    connectTarget();

    const QString pa = m_home.path() + "/m1.bin", pb = m_home.path() + "/m2.bin";
    writeAll(pa, QByteArray(0x100, char(0x11)));
    writeAll(pb, QByteArray(0x200, char(0x22)));
    ui()->leMergeFilePath1->setText(pa);
    ui()->leMergeOffset1->setText(QStringLiteral("0x08003E00"));
    ui()->leMergeFilePath2->setText(pb);
    ui()->leMergeOffset2->setText(QStringLiteral("0x08003F00")); // ends 0x100 past the bank
    ui()->checkBox_MergeEraseOPTBeforProgram->setChecked(true);
    selectPage(ui()->tab_MergeDownload);
    clearLog();
    ui()->pushButton_mergeAndDownload->click();
    EXPECT_TRUE(logHas("Programming from the current address will exceed the valid address of "
                       "the target Flash. Cancel the programming operation!"))
        << log().toStdString();
    EXPECT_FALSE(logHas("Erase OPT area successfully."));
    disconnectTarget();
    EXPECT_EQ(chipMemory(0x1FFFF800, 0x18), before);
}

TEST_F(WindowCommands, ARepeatedLogLineIsShownOnceWithItsCount)
{
    REQUIRE_SIM();
    clearLog();
    for (int i = 0; i < 3; ++i)
        w->err_show(QStringLiteral("same <b>text</b>"));
    w->msg_show(QStringLiteral("other"));
    w->err_show(QStringLiteral("same <b>text</b>"));
    w->msg_show(QStringLiteral("other"));
    w->msg_show(QStringLiteral(" added"), false); // the last line is no longer the same
    w->msg_show(QStringLiteral("other"));
    EXPECT_EQ(log(),
              QStringLiteral("[ err ] same text (3 times)\n[ msg ] other\n[ err ] same text\n"
                             "[ msg ] other added\n[ msg ] other"));
    // A cleared log starts afresh.
    clearLog();
    w->msg_show(QStringLiteral("other"));
    EXPECT_EQ(log(), QStringLiteral("[ msg ] other"));

    // One lost probe connection: the failing calls after it report one line.
    connectTarget();
    ASSERT_TRUE(connected()) << log().toStdString();
    ASSERT_TRUE(simtool({"fault", "drop-after", "4"}));
    clearLog();
    EXPECT_FALSE(w->readFromAddr());
    const QStringList lines = log().split(QLatin1Char('\n'));
    for (int i = 1; i < lines.size(); ++i)
        EXPECT_NE(lines[i], lines[i - 1]) << log().toStdString();
    EXPECT_FALSE(lines
                     .filter(QRegularExpression(QStringLiteral(
                         "^\\[ err \\] JLink:Communication error.* \\(\\d+ times\\)$")))
                     .isEmpty())
        << log().toStdString();
    disconnectTarget();
    ASSERT_TRUE(simtool({"fault", "drop-after", "-1"}));
}

TEST_F(WindowCommands, ALostConnectionAndAFailedReadShowAsSuch)
{
    REQUIRE_SIM();
    connectTarget();
    ASSERT_TRUE(connected()) << log().toStdString();
    ui()->lineEdit_flashSize->setText(QStringLiteral("0x4000"));

    // A read that fails half way (reads fail from 8 KiB on): no half-full bar afterwards.
    ASSERT_TRUE(simtool({"fault", "read-fail-after", "0x2000"}));
    clearLog();
    ui()->l2_action_debug_read_current_page->trigger();
    EXPECT_TRUE(logHas("Failed to read data!")) << log().toStdString();
    QCoreApplication::processEvents(); // any report still on its way
    EXPECT_EQ(ui()->pB_read->value(), 0);
    EXPECT_TRUE(connected()) << "the connection itself is still open";
    ASSERT_TRUE(simtool({"fault", "read-fail-after", "-1"}));
    ui()->l2_action_debug_read_current_page->trigger();
    EXPECT_EQ(ui()->pB_read->value(), ui()->pB_read->maximum()) << log().toStdString();

    // The probe connection drops during the read (after some number of library calls past
    // the read's reconnect): the window goes to the not-connected state.
    bool lost = false;
    for (int calls = 10; calls <= 80 && !lost; calls += 5) {
        ASSERT_TRUE(simtool({"fault", "drop-after", "-1"}));
        connectTarget();
        ASSERT_TRUE(connected()) << log().toStdString();
        ASSERT_TRUE(simtool({"fault", "drop-after", QString::number(calls)}));
        clearLog();
        ui()->l2_action_debug_read_current_page->trigger();
        lost = logHas("The connection to the target device was lost!");
        if (!lost) {
            // Too early (the reconnect failed) or too late (the read was done).
            EXPECT_TRUE(logHas("Read data successfully.") || !connected()) << log().toStdString();
        }
    }
    EXPECT_TRUE(lost) << log().toStdString();
    EXPECT_FALSE(connected());
    EXPECT_EQ(ui()->l2_action_debug_connect->text(), QStringLiteral("Connect the target device"));
    EXPECT_FALSE(ui()->l2_action_debug_program->isEnabled());
    EXPECT_FALSE(ui()->l2_action_debug_read_current_page->isEnabled());
    EXPECT_EQ(ui()->pB_read->value(), 0);
    ASSERT_TRUE(simtool({"fault", "drop-after", "-1"}));
    // Connect works again from there.
    clickConnect();
    EXPECT_TRUE(connected()) << log().toStdString();
    EXPECT_TRUE(ui()->l2_action_debug_program->isEnabled());
}

TEST_F(WindowCommands, ProgrammingNamesTheAddressProgrammed)
{
    REQUIRE_SIM();
    connectTarget();
    ASSERT_TRUE(connected()) << log().toStdString();
    selectPage(ui()->tab_Flash);
    const QByteArray data(0x80, char(0x3C));
    // The bank row says 0x08000000; the data start 0x200 further on.
    ASSERT_EQ(ui()->lineEdit_flashStartAddr->text(), QStringLiteral("0x08000000"));
    w->dataBrowser()->disBinDatas(data, data.size(), 0x08000200);
    clearLog();
    ASSERT_EQ(w->programFromAddr(), 1) << log().toStdString();
    EXPECT_TRUE(logHas("Start programming from 0x08000200 of Main Flash.")) << log().toStdString();
    disconnectTarget();
    EXPECT_EQ(chipMemory(0x08000200, 0x80), data);
}

TEST_F(WindowCommands, AToolThatCannotBeStartedIsReported)
{
    REQUIRE_SIM();
    // The operating system's own process start: the run-time tree has none of the tools.
    UProcessControl::setInstance(nullptr);
    QPushButton *buttons[] = {ui()->btnToolSirvane, ui()->btnToolQuentra, ui()->btnToolDovrel,
                              ui()->btnToolMortanel};
    const char *names[] = {"Sirvane", "Quentra", "Dovrel", "Mortanel"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(names[i]);
        ASSERT_FALSE(QFileInfo::exists(QString::fromLatin1(names[i])));
        clearLog();
        buttons[i]->click();
        EXPECT_TRUE(logHas(QStringLiteral("[ err ] Failed to start ")) &&
                    logHas(QString::fromLatin1(names[i])))
            << log().toStdString();
    }
    UProcessControl::setInstance(&proc);
}

TEST_F(WindowCommands, MultiCoresPageOnlyForADeviceThatReachesTheArea)
{
    REQUIRE_SIM();
    openWith("Zelvo32V103", "Zelvo32V103");
    const struct {
        const char *device;
        bool page;
    } cases[] = {{"Zelvo32V103", true},
                 {"Zelvo32V103N205", false},
                 {"Zelvo32M0A", false},
                 {"Zelvo32V103", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.device);
        selectDevice(c.device);
        ASSERT_EQ(w->cbbTargetMcuSel->currentText(), c.device);
        EXPECT_EQ(ui()->tabWidgetProgram->isTabEnabled(2), c.page);
    }
    // Without the page, saving its parameters is refused as for a chip without the area.
    selectDevice("Zelvo32V103N205");
    clearLog();
    w->saveCurrentmccParameters();
    EXPECT_TRUE(logHas("The current MCU does not have an MCC module!")) << log().toStdString();
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(WindowCommands, DevelopersConsoleLinesOnlyWithTheVerboseSetting)
{
    REQUIRE_SIM();
    // What the window writes on its terminal while it connects.
    const auto terminalOfConnect = [this](bool verbose) {
        usr_def::consoleDiagnostics() = verbose;
        QTemporaryFile out;
        EXPECT_TRUE(out.open());
        std::fflush(stdout);
        const int saved = dup(STDOUT_FILENO);
        dup2(out.handle(), STDOUT_FILENO);
        connectTarget();
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        ::close(saved);
        disconnectTarget();
        usr_def::consoleDiagnostics() = false;
        out.seek(0);
        return QString::fromLocal8Bit(out.readAll());
    };
    disconnectTarget();
    const QString quiet = terminalOfConnect(false);
    EXPECT_FALSE(quiet.contains(QStringLiteral("vjlink:"))) << quiet.toStdString();
    const QString verbose = terminalOfConnect(true);
    EXPECT_TRUE(verbose.contains(QStringLiteral("vjlink: emulator capabilities")))
        << verbose.toStdString();
}

TEST_F(WindowCommands, CancelStopsAReadBetweenItsChunks)
{
    REQUIRE_SIM();
    disconnectTarget();
    // A slow wire, so the read's chunks take their time.
    w->cbbDebugInterfaceSpeed->setCurrentText(QStringLiteral("200KHz"));
    ASSERT_TRUE(simtool({"fault", "timing", "1"}));
    connectTarget();
    ASSERT_TRUE(connected()) << log().toStdString();
    selectPage(ui()->tab_Flash);
    ui()->lineEdit_flashSize->setText(QStringLiteral("0x4000"));
    w->dataBrowser()->clearDisContent();
    clearLog();
    QPushButton *cancel = w->cancelButton();
    bool clicked = false;
    QTimer poll;
    poll.setInterval(2);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!clicked && !cancel->isHidden() && ui()->pB_read->value() >= 1) {
            clicked = true;
            cancel->click();
        }
    });
    poll.start();
    ui()->l2_action_debug_read_current_page->trigger();
    poll.stop();
    ASSERT_TRUE(simtool({"fault", "timing", "0"}));
    ASSERT_TRUE(clicked) << log().toStdString();
    EXPECT_TRUE(logHas("Read cancelled: a read changes nothing on the target device."))
        << log().toStdString();
    EXPECT_FALSE(logHas("Read data successfully."));
    EXPECT_TRUE(w->dataBrowser()->toPlainText().isEmpty());
    // The next read runs to its end.
    clearLog();
    ui()->l2_action_debug_read_current_page->trigger();
    EXPECT_TRUE(logHas("Read data successfully.")) << log().toStdString();
}
