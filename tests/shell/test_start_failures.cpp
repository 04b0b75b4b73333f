// What the user learns when start-up meets a broken environment: a damaged or unloadable
// probe library, a damaged device database, damaged settings files, a restart that cannot
// start the new process, an interface the probe lacks; and the Windows UI language.
#include "shell_fixture.h"

#include "ui_mainUI.h"
#include "user_locale.h"
#include "usetting/usetting.h"
#include "usr_def.h"
#include "zelvo_config.h"

#include <QAction>
#include <QFile>
#include <QTextBrowser>

namespace
{
QString logText(McuProgrammer &w)
{
    return w.form()->textBrowser_ProgramInfoOut->toPlainText();
}

QByteArray englishSettings()
{
    QByteArray t = readAll(QStringLiteral("zelvo_config/config/setting.xml"));
    t.replace("<Language name=\"\"", "<Language name=\"en\"");
    return t;
}
} // namespace

class StartFailures : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        writeAll(settingFile(), englishSettings());
    }
    QString library() const { return jlink.dir + QStringLiteral("/libjlinkarm.so"); }
    QString database() const { return jlink.dir + QStringLiteral("/JLinkDevices.xml"); }
};

TEST_F(StartFailures, UnusableLibraryIsExplainedInABoxThatNamesTheFile)
{
    if (qEnvironmentVariable("ZELVO_SIMTOOL").isEmpty())
        GTEST_SKIP() << "needs the simulated probe library";
    const struct {
        const char *what;
        int keep;            // bytes of the real library kept; -1: the unresolved library
        const char *because; // expected in the box
    } cases[] = {
        // An interrupted copy: mapping it would kill the program with SIGBUS.
        {"truncated", -2, "truncated"},
        {"cut inside the header", 40, "ELF header"},
        {"not a library at all", 0, "not an ELF file"},
        {"refused by the loader", -1, "zelvo_symbol_no_library_defines"},
    };
    privateInstallation(true);
    const QByteArray real = readAll(library());
    ASSERT_GT(real.size(), 4096);
    for (const auto &c : cases) {
        proc.exits.clear();
        if (c.keep == -1)
            writeAll(library(), readAll(qEnvironmentVariable("ZELVO_UNRESOLVED_LIBRARY")));
        else if (c.keep == 0)
            writeAll(library(), "not a library");
        else
            writeAll(library(), real.left(c.keep == -2 ? real.size() / 2 : c.keep));
        DialogCloser closer;
        McuProgrammer w;
        ASSERT_FALSE(closer.seen.isEmpty()) << c.what;
        EXPECT_EQ(closer.seen[0].title, QStringLiteral("JLink")) << c.what;
        EXPECT_TRUE(closer.seen[0].text.contains(library())) << c.what;
        EXPECT_TRUE(closer.seen[0].text.contains(QLatin1String(c.because)))
            << c.what << ": " << closer.seen[0].text.toStdString();
        EXPECT_TRUE(logText(w).contains(library())) << c.what;
        // Without the library only file work is possible; the window still opens.
        EXPECT_FALSE(w.startupEnded()) << c.what;
        EXPECT_TRUE(proc.exits.isEmpty()) << c.what;
    }
}

TEST_F(StartFailures, DeviceDatabaseProblemsReachTheLog)
{
    privateInstallation(true);
    const QByteArray good = readAll(database());
    const int cut = good.indexOf("Zelvo32M0A-OPT");
    ASSERT_GT(cut, 0);
    const struct {
        const char *what;
        QByteArray content; // empty: the file is removed
        QString expected;   // a line of the log
    } cases[] = {
        {"missing", QByteArray(), QStringLiteral("[ err ] Can not find %1!").arg(database())},
        {"truncated", good.left(cut),
         QStringLiteral("[ err ] The J-Link device database %1 is damaged: ").arg(database())},
        {"not XML", "\x89PNG\r\n",
         QStringLiteral("[ err ] The J-Link device database %1 is damaged: ").arg(database())},
        {"entry without a bank",
         "<DataBase><Device><ChipInfo Vendor=\"ZelvoSemi\" Name=\"Zelvo32X\"/></Device>"
         "</DataBase>",
         QStringLiteral("[ err ] [FlashBankInfo] field is None in [Zelvo32X]!")},
    };
    for (const auto &c : cases) {
        QFile::remove(database());
        if (!c.content.isEmpty())
            writeAll(database(), c.content);
        McuProgrammer w;
        const QString log = logText(w);
        EXPECT_TRUE(log.contains(c.expected)) << c.what << ":\n" << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("No Zelvo-MCU found"))) << c.what;
        // No description is looked for without a device.
        EXPECT_FALSE(log.contains(QStringLiteral("File path"))) << c.what << ":\n"
                                                                << log.toStdString();
    }
    // The position of the damage is named.
    writeAll(database(), "<DataBase>\n<Device>\n<ChipInfo Vendor=\"ZelvoSemi\" Name=\"A\"\n");
    McuProgrammer w;
    EXPECT_TRUE(logText(w).contains(QStringLiteral("at line 3, column ")))
        << logText(w).toStdString();
}

TEST_F(StartFailures, FailedRestartKeepsTheProgramRunning)
{
    proc.startSucceeds = false;
    const QString failed = QStringLiteral("[ err ] Failed to restart %1: Permission denied!")
                               .arg(QCoreApplication::applicationFilePath());
    const struct {
        const char *what;
        bool freshInstallation;
        const char *action; // triggered after construction; null: start-up itself restarts
    } cases[] = {
        {"first start installs the patch", true, nullptr},
        {"language switch", false, "actionzh_cn_C"},
        {"manual patch installation", false, "l2_action_jlink_patch"},
    };
    for (const auto &c : cases) {
        proc.starts.clear();
        proc.exits.clear();
        writeAll(settingFile(), englishSettings());
        if (c.freshInstallation) {
            QDir(m_home.path() + QStringLiteral("/jlink")).removeRecursively();
            privateInstallation(false);
        }
        DialogCloser closer;
        McuProgrammer w;
        if (c.action) {
            auto *act = w.findChild<QAction *>(QString::fromLatin1(c.action));
            ASSERT_NE(act, nullptr) << c.action;
            act->trigger();
        }
        EXPECT_EQ(proc.starts.size(), 1) << c.what;
        EXPECT_TRUE(proc.exits.isEmpty()) << c.what << ": the old process ended";
        EXPECT_FALSE(w.startupEnded()) << c.what;
        EXPECT_TRUE(logText(w).contains(failed)) << c.what << ":\n" << logText(w).toStdString();
        // The window is whole: the patched device list is there.
        EXPECT_EQ(w.chip_name_list, (QStringList{"Zelvo32M0A", "Zelvo32V103", "Zelvo32V103N205"}))
            << c.what;
    }
}

TEST_F(StartFailures, UnsupportedInterfaceIsNamedInTheLog)
{
    if (qEnvironmentVariable("ZELVO_SIMTOOL").isEmpty())
        GTEST_SKIP() << "needs the simulated probe";
    privateInstallation(true);
    McuProgrammer w;
    w.cbbDbgInterfaceSel->setCurrentText(QStringLiteral("cJTAG"));
    w.form()->l2_action_debug_connect->trigger();
    const QString log = logText(w);
    const int reason = log.indexOf(QStringLiteral("[ msg ] JLink:当前调试器不支持cJTAG!"));
    const int failed = log.indexOf(QStringLiteral("连接失败!"));
    EXPECT_GE(reason, 0) << log.toStdString();
    EXPECT_GT(failed, reason) << log.toStdString();
    EXPECT_FALSE(w.form()->l2_action_debug_connect->isChecked());
}

TEST_F(StartFailures, DamagedSettingsFilesAreKeptBesideTheTemplate)
{
    const QByteArray jsonTemplate =
        readAll(QStringLiteral("zelvo_config/config/updater/settings.json"));
    QByteArray unsupported = englishSettings();
    unsupported.replace("<Language name=\"en\"", "<Language name=\"fr\"");
    const struct {
        const char *what;
        bool json;
        QByteArray damaged;
        const char *reason; // expected in the log line
    } cases[] = {
        {"settings XML cut short", false, englishSettings().left(60), "offset"},
        {"settings with an unsupported language", false, unsupported, "not supported"},
        {"update settings not JSON", true, "{ \"setting\": { \"perweekCheckVer\": tru", "offset"},
        {"update settings without its member", true, "{ \"other\": {} }", "\"setting\""},
    };
    for (const auto &c : cases) {
        QDir(dataDir()).removeRecursively();
        const QString file = c.json ? updateFile() : settingFile();
        writeAll(file + QStringLiteral(".bad"), "an older damaged copy");
        writeAll(file, c.damaged);
        McuProgrammer w;
        EXPECT_EQ(readAll(file + QStringLiteral(".bad")), c.damaged) << c.what;
        if (c.json) {
            EXPECT_EQ(readAll(file), jsonTemplate) << c.what;
        } else {
            // The template took its place (the window has stored its language since).
            UsrSetting reread(false);
            EXPECT_FALSE(reread.hasError) << c.what;
            EXPECT_TRUE(reread.damagedFileCopy.isEmpty()) << c.what;
        }
        const QString line =
            QStringLiteral("[ err ] The %1 settings file %2 was damaged (")
                .arg(c.json ? QStringLiteral("update") : QStringLiteral("user"), file);
        const QString log = logText(w);
        const int at = log.indexOf(line);
        ASSERT_GE(at, 0) << c.what << ":\n" << log.toStdString();
        const QString rest = log.mid(at, log.indexOf(QLatin1Char('\n'), at) - at);
        EXPECT_TRUE(rest.contains(QLatin1String(c.reason))) << c.what << ": " << rest.toStdString();
        EXPECT_TRUE(rest.contains(QStringLiteral("It was kept as %1.bad").arg(file)))
            << rest.toStdString();
    }
    // Sound files are left alone and nothing is said.
    QDir(dataDir()).removeRecursively();
    writeAll(settingFile(), englishSettings());
    McuProgrammer w;
    EXPECT_FALSE(logText(w).contains(QStringLiteral("was damaged")));
    EXPECT_FALSE(QFileInfo::exists(settingFile() + QStringLiteral(".bad")));
    EXPECT_FALSE(QFileInfo::exists(updateFile() + QStringLiteral(".bad")));
}

TEST(WindowsUiLanguage, LanguageIdentifiersAndNamesMapToLocaleNames)
{
    const struct {
        quint16 languageId;
        const char *languageName, *userLocale;
        const char *expected;
        bool chinese;
    } cases[] = {
        {0x0804, "zh-CN", "en-US", "zh_CN", true},
        {0x0804, "", "", "zh_CN", true}, // the identifier alone is enough
        {0x1004, "zh-SG", "", "zh_SG", true},
        {0x0404, "zh-TW", "", "zh_TW", true},
        {0x0C04, "zh-HK", "", "zh_HK", true},
        {0x7C04, "zh-Hant", "", "zh_TW", true},
        {0x0004, "zh-Hans", "", "zh_CN", true},
        // The interface language decides, not the region format.
        {0x0409, "en-US", "zh-CN", "en_US", false},
        {0x0407, "de-DE", "de-DE", "de_DE", false},
        {0x281A, "sr-Cyrl-RS", "", "sr_RS", false},
        // Nothing known about the interface language: the user's locale.
        {0x0000, "", "zh-CN", "zh_CN", true},
        {0x0409, "", "fr-FR", "fr_FR", false},
        {0x0000, "", "", "", false},
    };
    for (const auto &c : cases) {
        const QString name = uilocale::localeNameFromWindows(
            c.languageId, QString::fromLatin1(c.languageName), QString::fromLatin1(c.userLocale));
        EXPECT_EQ(name, QString::fromLatin1(c.expected)) << std::hex << c.languageId;
        EXPECT_EQ(McuProgrammer::localeIsChinese(name), c.chinese) << c.expected;
    }
}
