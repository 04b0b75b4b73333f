// The window stays live while long target operations run on the worker thread: against a
// library call that does not return for a while, and with the stages and bytes shown.
#include "main_job_fixture.h"

#include <QCheckBox>
#include <QProgressBar>
#include <QTimer>

namespace
{
QByteArray pattern(int n, int seed)
{
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        b[i] = char((i * 17 + seed * 31 + (i >> 6)) & 0xFF);
    return b;
}

// What a timer on the GUI thread sees while the worker runs a job.
struct Watch {
    int ticksInJob = 0;
    bool actionsShownEnabled = false;
    QStringList stageTexts;
};
} // namespace

class Live : public MainJobOnMainFlash
{
protected:
    // Loads firmware into the browser from a binary file.
    void loadFirmware(const QByteArray &bytes)
    {
        const QString bin = m_home.path() + QStringLiteral("/live.bin");
        writeAll(bin, bytes);
        ASSERT_TRUE(w->open_spec_file(bin));
    }
    // Runs the action while a 5 ms timer notes what the window shows; the first tick inside
    // a job writes a line of its own to the log.
    Watch runWatched(QAction *action)
    {
        Watch seen;
        bool noted = false;
        QTimer timer;
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (!w->debuger()->jobRunning())
                return;
            ++seen.ticksInJob;
            seen.actionsShownEnabled |= ui()->l2_action_debug_program->isEnabled() ||
                                        ui()->l2_action_debug_erase_chip->isEnabled();
            const QString text = w->stageProgressText();
            if (!text.isEmpty() && !seen.stageTexts.contains(text))
                seen.stageTexts << text;
            if (!noted) {
                noted = true;
                w->msg_show(QStringLiteral("tick during the job"));
            }
        });
        // The stages the library reports, as the window shows them.
        const QMetaObject::Connection c =
            QObject::connect(w->debuger(), &DebugerTool::si_stageProgress, w.get(), [&] {
                const QString text = w->stageProgressText();
                if (!seen.stageTexts.contains(text))
                    seen.stageTexts << text;
            });
        timer.start();
        action->trigger();
        timer.stop();
        QObject::disconnect(c);
        return seen;
    }
};

TEST_F(Live, TheWindowProcessesEventsWhileALibraryCallBlocks)
{
    REQUIRE_SIM();
    const struct {
        const char *name;
        const char *blocked;
        const char *seconds;
        bool optionPage;
        bool chipErase;
        bool erase;
        const char *done;
        QStringList stages;
    } cases[] = {
        {"Program",
         "JLINK_DownloadFile",
         "1",
         false,
         false,
         false,
         "Program sucessfully.",
         {"Program: 1024 / 1024 bytes", "Verify: 1024 / 1024 bytes"}},
        {"Erase", "JLINK_EraseChip", "1", false, false, true, "Erase sucessfully.", {"Erase ..."}},
        {"Erase option bytes",
         "JLINK_EraseChip",
         "1",
         true,
         false,
         true,
         "Erase OPT area successfully.",
         {"Erase ..."}},
        {"Program option bytes",
         "JLINK_DownloadFile",
         "1",
         true,
         false,
         false,
         "User option: Program user option area successfully.",
         {}},
        // Each call into the flash algorithm (Init, EraseChip, one ProgramPage) sets a
        // breakpoint first.
        {"Program with chip erase",
         "JLINKARM_SetBPEx",
         "0.4",
         false,
         true,
         false,
         "Algorithm: The programming was successful.",
         {"Erase ...", "Program: 0 / 1024 bytes"}},
    };
    loadFirmware(pattern(0x400, 3));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        disconnectTarget();
        ASSERT_TRUE(simtool({QStringLiteral("fault"), QStringLiteral("call-blocks"),
                             QString::fromLatin1(c.blocked), QString::fromLatin1(c.seconds)}));
        selectPage(c.optionPage ? static_cast<QWidget *>(ui()->tab_OptionBytes) : ui()->tab_Flash);
        ui()->cB_EraseChipBeforeProgramming->setChecked(c.chipErase);
        ui()->cB_ForceProgramming->setChecked(true); // every run programs
        connectTarget();
        ASSERT_TRUE(connected());
        if (c.optionPage && !c.erase) {
            ASSERT_TRUE(w->readFromAddr()) << "the editor shows the chip's option bytes";
        }
        clearLog();
        const Watch seen =
            runWatched(c.erase ? ui()->l2_action_debug_erase_chip : ui()->l2_action_debug_program);
        EXPECT_TRUE(logHas(QString::fromLatin1(c.done))) << log().toStdString();
        EXPECT_GE(seen.ticksInJob, 2) << "the window's timer ran while the call blocked";
        EXPECT_FALSE(seen.actionsShownEnabled) << "the debug actions show disabled meanwhile";
        const int tick = log().indexOf(QStringLiteral("tick during the job"));
        EXPECT_GE(tick, 0) << "the log took a line meanwhile";
        EXPECT_LT(tick, log().indexOf(QString::fromLatin1(c.done)));
        for (const QString &s : c.stages)
            EXPECT_TRUE(seen.stageTexts.contains(s))
                << s.toStdString() << " in " << seen.stageTexts.join(" | ").toStdString();
        // Afterwards the actions are back and the stage text is gone.
        EXPECT_TRUE(ui()->l2_action_debug_program->isEnabled());
        EXPECT_TRUE(w->stageProgressText().isEmpty());
        EXPECT_FALSE(w->targetOperationRunning());
        EXPECT_FALSE(w->debuger()->jobRunning());
        disconnectTarget();
        ASSERT_TRUE(simtool({QStringLiteral("fault"), QStringLiteral("call-blocks"),
                             QStringLiteral("0"), QStringLiteral("0")}));
    }
    ui()->cB_EraseChipBeforeProgramming->setChecked(false);
    ui()->cB_ForceProgramming->setChecked(false);
    selectPage(ui()->tab_Flash);
    EXPECT_EQ(chipMemory(0x08000000, 0x400), pattern(0x400, 3));
}

// The library's own error text of a failed download, delivered from the worker thread,
// still comes before the window's failure line.
TEST_F(Live, TheLibrarysErrorStaysAheadOfTheWindowsOwnFailure)
{
    REQUIRE_SIM();
    ASSERT_TRUE(simtool(
        {QStringLiteral("fault"), QStringLiteral("program-fails-at"), QStringLiteral("1")}));
    selectPage(ui()->tab_Flash);
    loadFirmware(pattern(0x800, 5));
    connectTarget();
    clearLog();
    ui()->l2_action_debug_program->trigger();
    const int library = log().indexOf(QStringLiteral("JLink:"));
    const int window = log().indexOf(QStringLiteral("Failed to program!"));
    ASSERT_GE(library, 0) << log().toStdString();
    ASSERT_GE(window, 0) << log().toStdString();
    EXPECT_LT(library, window) << log().toStdString();
    EXPECT_LT(log().indexOf(QStringLiteral("Start programming from")), library);
    EXPECT_TRUE(ui()->l2_action_debug_program->isEnabled());
}

// The multi-core configuration area of the dual-core chip is written the same way.
TEST_F(Live, TheMultiCoreWriteLeavesTheWindowLive)
{
    REQUIRE_SIM();
    w.reset();
    ASSERT_TRUE(simtool(
        {QStringLiteral("attach"), QStringLiteral("--chip"), QStringLiteral("Zelvo32V103")}));
    ASSERT_TRUE(simtool({QStringLiteral("fault"), QStringLiteral("call-blocks"),
                         QStringLiteral("JLINK_DownloadFile"), QStringLiteral("1")}));
    open();
    selectDevice(QStringLiteral("Zelvo32V103"));
    selectBank(QStringLiteral("Main Flash"));
    connectTarget();
    ASSERT_TRUE(connected()) << log().toStdString();
    selectPage(ui()->tab_MutiCore);
    ASSERT_TRUE(w->readFromAddr());
    clearLog();
    const Watch seen = runWatched(ui()->l2_action_debug_program);
    EXPECT_TRUE(logHas(QStringLiteral("Mcc: Write multi-core configuration successfully!")))
        << log().toStdString();
    EXPECT_GE(seen.ticksInJob, 2);
    EXPECT_FALSE(seen.actionsShownEnabled);
    EXPECT_GE(log().indexOf(QStringLiteral("tick during the job")), 0);
    EXPECT_EQ(ui()->comboBox_flashSel->currentText(), QStringLiteral("Main Flash"));
    EXPECT_TRUE(ui()->l2_action_debug_program->isEnabled());
}
