#pragma once
// The main window against a simulated J-Link installation with a chip attached: dialogs
// answered by the test, the simulator's tool for the chip's state, log helpers.

#include "shell_fixture.h"

#include "../support/sim_support.h"

#include "TimeFun/TimeFun.h"
#include "debug_tool/debugertool.h"
#include "udata_show/UDataBrowser.h"
#include "ui_mainUI.h"
#include "zelvo_config.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QTextBrowser>

#include <memory>

class MainJob : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        haveSim = !qEnvironmentVariable("ZELVO_SIMTOOL").isEmpty();
        // These tests program and protect the chip: each gets a chip of its own.
        privateInstallation(true);
    }
    void TearDown() override
    {
        w.reset();
        ShellTest::TearDown();
    }

    // Opens the window; its dialogs are answered from the fields below.
    void open()
    {
        w.reset(new McuProgrammer);
        ASSERT_FALSE(w->startupEnded());
        w->resize(1000, 700);
        realDialogs = w->dialogs;
        w->dialogs.openFile = [this](const QString &caption, const QString &, const QString &) {
            asked << caption;
            return openAnswer;
        };
        w->dialogs.saveFile = [this](const QString &caption, const QString &, const QString &) {
            asked << caption;
            return saveAnswer;
        };
        w->dialogs.askYesNo = [this](const QString &title, const QString &text) {
            asked << title + QStringLiteral(": ") + text;
            return yesNoAnswer;
        };
        w->dialogs.info = [this](const QString &title, const QString &text) {
            asked << title + QStringLiteral(": ") + text;
        };
        w->dialogs.inputLine = [this](const QString &title, const QString &, const QString &,
                                      const QString &, const QString &) {
            asked << title;
            return inputAnswer;
        };
    }
    // Opens the window on the Zelvo32M0A's main flash, where most of these tests start.
    void openOnMainFlash()
    {
        open();
        selectDevice(QStringLiteral("Zelvo32M0A"));
        selectBank(QStringLiteral("Main Flash"));
    }
    Ui::mainUI *ui() const { return w->form(); }
    QString log() const { return ui()->textBrowser_ProgramInfoOut->toPlainText(); }
    void clearLog() { ui()->textBrowser_ProgramInfoOut->clear(); }
    // Line breaks of rich-text messages ("<br>") do not count.
    bool logHas(const QString &t) const
    {
        QString flat = log();
        flat.remove(QChar::LineSeparator);
        flat.remove(QLatin1Char('\n'));
        return log().contains(t) || flat.contains(t);
    }

    void selectDevice(const QString &name)
    {
        w->cbbTargetMcuSel->setCurrentIndex(w->cbbTargetMcuSel->findText(name));
    }
    void selectBank(const QString &name)
    {
        ui()->comboBox_flashSel->setCurrentIndex(ui()->comboBox_flashSel->findText(name));
    }
    void selectPage(QWidget *page) { ui()->tabWidgetProgram->setCurrentWidget(page); }
    bool connected() const { return ui()->l2_action_debug_connect->isChecked(); }
    // The Connect action as the user clicks it.
    void clickConnect() { ui()->l2_action_debug_connect->trigger(); }
    void connectTarget()
    {
        if (!connected())
            clickConnect();
    }
    void disconnectTarget()
    {
        if (connected())
            clickConnect();
    }

    // The simulator's tool on this test's installation.
    bool simtool(const QStringList &args)
    {
        QStringList a = args;
        a.insert(1, jlink.dir);
        QString out;
        if (!simsupport::runSimtool(a, &out, 60000)) {
            ADD_FAILURE() << "zelvo-simtool " << a.join(' ').toStdString() << ": "
                          << out.toStdString();
            return false;
        }
        return true;
    }
    // Opens the window again with the given chip model attached and factory-fresh.
    void openWith(const char *chip, const char *device)
    {
        w.reset();
        ASSERT_TRUE(simtool({"attach", "--chip", chip}));
        ASSERT_TRUE(simtool({"factory-reset"}));
        open();
        selectDevice(device);
        ASSERT_EQ(w->cbbTargetMcuSel->currentText(), device);
    }
    // The chip's memory as the simulator keeps it (the probe connection must be closed).
    QByteArray chipMemory(quint32 addr, int size)
    {
        const QString file = m_home.path() + QStringLiteral("/dump.bin");
        if (!simtool({QStringLiteral("dump"), QStringLiteral("0x%1").arg(addr, 0, 16),
                      QString::number(size), file}))
            return QByteArray();
        return readAll(file);
    }
    // The simulator's statistics, read in this process from its own library.
    QMap<QString, double> simStats()
    {
        QMap<QString, double> m;
        QByteArray text;
        if (!simsupport::simStatsText(jlink.dir, &text))
            return m;
        for (const QByteArray &line : text.split('\n')) {
            const int eq = line.indexOf('=');
            if (eq > 0)
                m.insert(QString::fromLatin1(line.left(eq)), line.mid(eq + 1).toDouble());
        }
        return m;
    }

    bool haveSim = false;
    std::unique_ptr<McuProgrammer> w;
    McuProgrammer::MainJobDialogs realDialogs; // the window's own
    QStringList asked;
    QString openAnswer;
    QPair<QString, QString> saveAnswer;
    int yesNoAnswer = 1;
    QPair<bool, QString> inputAnswer{false, QString()};
};

// The window opened on the main flash of the simulated chip.
class MainJobOnMainFlash : public MainJob
{
protected:
    void SetUp() override
    {
        MainJob::SetUp();
        if (!haveSim)
            return;
        openOnMainFlash();
    }
};

#define REQUIRE_SIM()                                                                              \
    do {                                                                                           \
        if (!haveSim)                                                                              \
            GTEST_SKIP() << "the simulated J-Link installation is not built";                      \
    } while (0)
