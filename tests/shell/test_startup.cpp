// Start-up of the main window against a J-Link installation in a temporary folder: the
// installation search, the first-start patch and restart, the device list, the restored
// selections.
#include "shell_fixture.h"

#include "debug_tool/debugertool.h"
#include "jlink_patch/jlinkpatch.h"
#include "ui_mainUI.h"
#include "usetting/usetting.h"
#include "usr_def.h"
#include "zelvo_config.h"

#include <QAction>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTextBrowser>

#include "../support/test_support.h"
#include "../support/unwritable.h"

using testsupport::Unwritable;

namespace
{
QString logText(McuProgrammer &w)
{
    return w.form()->textBrowser_ProgramInfoOut->toPlainText();
}

QByteArray settingsWith(const QString &dev, const QString &tool, const QString &iface,
                        const QString &speed, const QString &reset)
{
    QByteArray t = readAll(QStringLiteral("zelvo_config/config/setting.xml"));
    t.replace("<Language name=\"\"", "<Language name=\"en\"");
    t.replace("<devName name=\"\"", "<devName name=\"" + dev.toUtf8() + "\"");
    t.replace("<debugTool name=\"\" interface=\"\" speed=\"\" resetType=\"\"",
              "<debugTool name=\"" + tool.toUtf8() + "\" interface=\"" + iface.toUtf8() +
                  "\" speed=\"" + speed.toUtf8() + "\" resetType=\"" + reset.toUtf8() + "\"");
    return t;
}
} // namespace

class Startup : public ShellTest
{
protected:
    // An installation that has not seen the patch yet.
    void freshInstallation()
    {
        QDir(m_home.path() + QStringLiteral("/jlink")).removeRecursively();
        privateInstallation(false);
    }
    QByteArray devicesXml() const
    {
        return readAll(jlink.dir + QStringLiteral("/JLinkDevices.xml"));
    }
};

TEST_F(Startup, FirstStartInstallsThePatchAndRestartsSecondDoesNot)
{
    freshInstallation();
    ASSERT_FALSE(devicesXml().contains("ZelvoSemi"));
    {
        DialogCloser closer;
        McuProgrammer w;
        EXPECT_TRUE(w.startupEnded());
        ASSERT_EQ(closer.seen.size(), 1);
        EXPECT_EQ(closer.seen[0].title, QStringLiteral("Info"));
        EXPECT_TRUE(closer.seen[0].text.startsWith(
            QStringLiteral("This is your first time to run this software")));
        ASSERT_EQ(proc.starts.size(), 1);
        EXPECT_EQ(proc.starts[0].program, QCoreApplication::applicationFilePath());
        EXPECT_EQ(proc.exits, QList<int>{0});
        EXPECT_TRUE(devicesXml().contains("ZelvoSemi"));
        EXPECT_TRUE(
            logText(w).contains(QStringLiteral("JLink 78200, Install Path: %1").arg(jlink.dir)));
    }
    proc.starts.clear();
    proc.exits.clear();
    const QByteArray patched = devicesXml();
    DialogCloser closer;
    McuProgrammer w;
    EXPECT_FALSE(w.startupEnded());
    EXPECT_TRUE(closer.seen.isEmpty());
    EXPECT_TRUE(proc.starts.isEmpty());
    EXPECT_TRUE(proc.exits.isEmpty());
    EXPECT_EQ(devicesXml(), patched) << "no second installation";
    EXPECT_EQ(w.chip_name_list, (QStringList{"Zelvo32M0A", "Zelvo32V103", "Zelvo32V103N205"}));
    EXPECT_TRUE(w.form()->l2_action_debug_connect->isEnabled());
    EXPECT_EQ(w.cbbTargetMcuSel->count(), 3);
    EXPECT_FALSE(logText(w).contains(QStringLiteral("No Zelvo-MCU found")));
}

TEST_F(Startup, NotWritableInstallationEndsTheProgram)
{
    for (const bool wholeFolder : {true, false}) {
        freshInstallation();
        const QString target =
            wholeFolder ? jlink.dir : jlink.dir + QStringLiteral("/JLinkDevices.xml");
        const QByteArray before = devicesXml();
        proc.exits.clear();
        Unwritable lock(target);
        if (!lock.ok)
            GTEST_SKIP() << "this machine cannot make " << target.toStdString()
                         << " unwritable for root";
        DialogCloser closer;
        McuProgrammer w;
        EXPECT_TRUE(w.startupEnded());
        EXPECT_EQ(proc.exits, QList<int>{0});
        EXPECT_TRUE(proc.starts.isEmpty());
        ASSERT_EQ(closer.seen.size(), 1);
        EXPECT_EQ(closer.seen[0].title, QStringLiteral("Error"));
        EXPECT_EQ(closer.seen[0].text,
                  QStringLiteral("No permission to modify %1, <br>please re-run this software "
                                 "as an administrator!")
                      .arg(target));
        EXPECT_EQ(devicesXml(), before);
    }
}

TEST_F(Startup, NoInstallationEndsTheProgram)
{
    JLinkInstallation::registerPath(QString());
    DialogCloser closer;
    McuProgrammer w;
    EXPECT_TRUE(w.startupEnded());
    EXPECT_EQ(proc.exits, QList<int>{0});
    ASSERT_FALSE(closer.seen.isEmpty());
    EXPECT_EQ(closer.seen.last().title, QStringLiteral("Error"));
    EXPECT_EQ(closer.seen.last().text, QStringLiteral("No JLink driver above 6.0 found!"));
    for (int i = 0; i + 1 < closer.seen.size(); ++i)
        EXPECT_EQ(closer.seen[i].text, QStringLiteral("No valid JLink drive detected!"));
}

TEST_F(Startup, OldInstallationIsRefused)
{
    JLinkInstallation::registerPath(jlink.dir, 59999);
    DialogCloser closer;
    McuProgrammer w;
    EXPECT_TRUE(w.startupEnded());
    EXPECT_EQ(proc.exits, QList<int>{0});
}

TEST_F(Startup, MissingLibraryEndsTheProgram)
{
    jlink.dir = m_home.path() + QStringLiteral("/empty-jlink");
    QDir().mkpath(jlink.dir);
    JLinkInstallation::registerPath(jlink.dir);
    DialogCloser closer;
    McuProgrammer w;
    EXPECT_TRUE(w.startupEnded());
    ASSERT_FALSE(proc.exits.isEmpty());
    EXPECT_EQ(proc.exits.first(), 1);
    ASSERT_FALSE(closer.seen.isEmpty());
    EXPECT_EQ(closer.seen[0].title, QStringLiteral("JLink"));
}

TEST_F(Startup, NoMakerDevices)
{
    // Patched (the stamp is current), but the database lost the maker's entries since.
    privateInstallation(true);
    const QString db = jlink.dir + QStringLiteral("/JLinkDevices.xml");
    writeAll(db, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DataBase/>\n");
    McuProgrammer w;
    EXPECT_FALSE(w.startupEnded());
    EXPECT_TRUE(w.chip_name_list.isEmpty());
    EXPECT_FALSE(w.form()->l2_action_debug_connect->isEnabled());
    EXPECT_TRUE(logText(w).contains(
        QStringLiteral("[ err ] No Zelvo-MCU found, please install JLink patch!")));
}

TEST_F(Startup, RestoredSelectionsAndDefaults)
{
    const struct {
        const char *why;
        QByteArray settings;
        const char *device, *iface, *speed;
    } cases[] = {
        {"all stored", settingsWith("Zelvo32V103", "JLink", "JTAG", "15", "2"), "Zelvo32V103",
         "JTAG", "23MHz"},
        {"cJTAG kept", settingsWith("Zelvo32M0A", "JLink", "cJTAG", "0", "1"), "Zelvo32M0A",
         "cJTAG", "Auto"},
        {"empty speed", settingsWith("Zelvo32V103", "JLink", "JTAG", "", "1"), "Zelvo32V103",
         "JTAG", "5MHz"},
        {"no probe stored", settingsWith("Zelvo32V103", "", "", "", ""), "Zelvo32V103", "SWD",
         "5MHz"},
        {"device not in the list", settingsWith("Zelvo99", "JLink", "JTAG", "3", "1"), "Zelvo32M0A",
         "SWD", "5MHz"},
        {"nothing stored", settingsWith("", "", "", "", ""), "Zelvo32M0A", "SWD", "5MHz"},
    };
    for (const auto &c : cases) {
        writeAll(settingFile(), c.settings);
        McuProgrammer w;
        EXPECT_EQ(w.cbbTargetMcuSel->currentText(), QString::fromLatin1(c.device)) << c.why;
        EXPECT_EQ(w.cbbDebugerSel->currentText(), QStringLiteral("JLink")) << c.why;
        EXPECT_EQ(w.cbbDbgInterfaceSel->currentText(), QString::fromLatin1(c.iface)) << c.why;
        EXPECT_EQ(w.cbbDebugInterfaceSpeed->currentText(), QString::fromLatin1(c.speed)) << c.why;
        EXPECT_EQ(w.cbbResetType->currentIndex(), 0) << c.why << ": reset type never restored";
    }
}

TEST_F(Startup, BankListAndResetTypesFollowTheDevice)
{
    writeAll(settingFile(), settingsWith("Zelvo32M0A", "", "", "", ""));
    McuProgrammer w;
    QComboBox *banks = w.form()->comboBox_flashSel;
    QStringList names;
    for (int i = 0; i < banks->count(); ++i)
        names << banks->itemText(i);
    EXPECT_EQ(names, (QStringList{"Main Flash", "optbytes", "EEPROM"}));
    EXPECT_EQ(w.form()->lineEdit_flashStartAddr->text(), QStringLiteral("0x08000000"));
    EXPECT_EQ(w.form()->lineEdit_flashSize->text(), QStringLiteral("0x4000"));
    EXPECT_EQ(w.lineEdit_gotoAddr->text(), QStringLiteral("0x08000000"));
    EXPECT_EQ(w.flashLimitAddrStart, 0x08000000u);
    EXPECT_EQ(w.flashLimitSizeByte, 0x4000u);
    EXPECT_EQ(w.flashLimitAddrEnd, 0x08004000u);
    EXPECT_FALSE(w.form()->tabWidgetProgram->isTabEnabled(2)) << "no multi-core area";

    banks->setCurrentIndex(1);
    EXPECT_EQ(w.form()->lineEdit_flashStartAddr->text(), QStringLiteral("0x1FFFF800"));
    EXPECT_EQ(w.flashLimitSizeByte, 0x18u);

    // Cortex-M0: four reset types with their tool tips.
    ASSERT_EQ(w.cbbResetType->count(), 4);
    EXPECT_EQ(w.cbbResetType->itemText(2), QStringLiteral("2:Reset Pin"));
    EXPECT_EQ(w.cbbResetType->itemData(0, Qt::ToolTipRole).toString(),
              QStringLiteral("Resets core & peripherals via SYSRESETREQ & VECTRESET bit."));

    // The RISC-V core of the dual-core chip offers two; its chip has the multi-core page.
    w.cbbTargetMcuSel->setCurrentIndex(
        w.cbbTargetMcuSel->findText(QStringLiteral("Zelvo32V103N205")));
    EXPECT_EQ(w.cbbResetType->count(), 2);
    w.cbbTargetMcuSel->setCurrentIndex(w.cbbTargetMcuSel->findText(QStringLiteral("Zelvo32V103")));
    EXPECT_EQ(w.cbbResetType->count(), 4);
    names.clear();
    for (int i = 0; i < banks->count(); ++i)
        names << banks->itemText(i);
    EXPECT_EQ(names, (QStringList{"Main Flash", "optbytes", "Mcc Flash"}));
    EXPECT_TRUE(w.form()->tabWidgetProgram->isTabEnabled(2));
}

TEST_F(Startup, ManualPatchInstallationRestarts)
{
    privateInstallation(true);
    McuProgrammer w;
    DialogCloser closer;
    w.form()->l2_action_jlink_patch->trigger();
    ASSERT_FALSE(closer.seen.isEmpty());
    EXPECT_EQ(closer.seen.last().title, QStringLiteral("JLink patch tool"));
    ASSERT_EQ(proc.starts.size(), 1);
    EXPECT_EQ(proc.exits, QList<int>{0});
    EXPECT_TRUE(logText(w).contains(QStringLiteral("JLink patch installed successfully!")));
}

TEST_F(Startup, CloseWhileConnectedDisconnectsFirst)
{
    if (qEnvironmentVariable("ZELVO_SIMTOOL").isEmpty())
        GTEST_SKIP() << "needs the simulated probe";
    privateInstallation(true);
    McuProgrammer w;
    w.show();
    ASSERT_EQ(w.debuger()->connect_target_mcu(QStringLiteral("Zelvo32M0A"), 4000), 1);
    ASSERT_EQ(w.if_target_mcu_connected(), 1);
    w.close();
    EXPECT_EQ(w.if_target_mcu_connected(), 0) << "the probe connection is closed first";
    EXPECT_EQ(proc.exits, QList<int>{0});
}

TEST_F(Startup, ChangedDeviceSupportIsInstalledAgainWithoutCallingItTheFirstTime)
{
    // A program tree of its own, whose device support the test changes.
    QTemporaryDir tree;
    copySettingsTemplates(tree.path());
    QFile::copy(QStringLiteral("Updater.xml"), tree.path() + QStringLiteral("/Updater.xml"));
    ASSERT_TRUE(testsupport::copyTree(QStringLiteral("zelvo_config/jlink_patch"),
                                      tree.path() + QStringLiteral("/zelvo_config/jlink_patch")));
    freshInstallation();
    QDir::setCurrent(tree.path());
    const auto start = [&] {
        proc.starts.clear();
        proc.exits.clear();
        DialogCloser closer;
        McuProgrammer w;
        QStringList texts;
        for (const auto &seen : closer.seen)
            texts << seen.title + QStringLiteral(": ") + seen.text;
        return texts;
    };
    QStringList boxes = start();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Info: This is your first time")));

    // The same support under another time stamp (the command line's run-time tree, a copy
    // of the installation) is not installed again.
    const QString list = tree.path() + QStringLiteral("/Updater.xml");
    QFile f(list);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(
        f.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime));
    f.close();
    EXPECT_TRUE(start().isEmpty());
    EXPECT_TRUE(proc.starts.isEmpty()) << "no restart";

    // Changed support is installed, and the box says what happened.
    const QString mcu = tree.path() + QStringLiteral("/zelvo_config/jlink_patch/JFlash/MCU.csv");
    writeAll(mcu, readAll(mcu) + "ZelvoSemi Zelvo32NEW,Cortex-M0,0x20000000,0x1000\r\n");
    boxes = start();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0], QStringLiteral("Info: The Zelvo JLink device support has changed and has "
                                       "been installed again,<br>click [Yes] to restart this "
                                       "software!"));
    EXPECT_EQ(proc.starts.size(), 1);
    EXPECT_TRUE(readAll(jlink.dir + QStringLiteral("/ETC/JFlash/MCU.csv")).contains("Zelvo32NEW"));
}

TEST_F(Startup, FailedInstallationGoesOn)
{
    // A program folder whose patch files are missing: the installation cannot succeed.
    QTemporaryDir tree;
    copySettingsTemplates(tree.path());
    QFile::copy(QStringLiteral("Updater.xml"), tree.path() + QStringLiteral("/Updater.xml"));
    freshInstallation();
    QDir::setCurrent(tree.path());
    DialogCloser closer;
    McuProgrammer w;
    EXPECT_FALSE(w.startupEnded());
    EXPECT_TRUE(proc.exits.isEmpty());
    EXPECT_TRUE(proc.starts.isEmpty());
    ASSERT_EQ(closer.seen.size(), 1);
    EXPECT_EQ(closer.seen[0].title, QStringLiteral("Error"));
    EXPECT_TRUE(
        closer.seen[0].text.startsWith(QStringLiteral("Failed to install the JLink patch")));
    EXPECT_FALSE(devicesXml().contains("ZelvoSemi"));
    EXPECT_TRUE(w.chip_name_list.isEmpty());
    EXPECT_TRUE(logText(w).contains(QStringLiteral("No Zelvo-MCU found")));
}
