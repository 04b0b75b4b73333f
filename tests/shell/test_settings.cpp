// User settings (usrSetting.xml) and update settings (settings.json).
#include "shell_fixture.h"

#include "ui_UsrSetting.h"
#include "usetting/usetting.h"

#include <QDateTime>
#include <QFile>
#include <QRadioButton>
#include <QSignalSpy>

#include <cstdio>

namespace
{
const QByteArray kValid =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Setting>\n"
    "  <Language name=\"zh_cn\"/>\n"
    "  <devName name=\"Zelvo32M0A\"/>\n"
    "  <debugTool name=\"JLink\" interface=\"%IF%\" speed=\"15\" resetType=\"2\"/>\n"
    "  <sirvane><devName name=\"other\"/><serialPort baudrate=\"115200\" comName=\"COM3\"/>"
    "</sirvane>\n"
    "</Setting>\n";

QByteArray valid(const char *iface = "SWD")
{
    QByteArray b = kValid;
    return b.replace("%IF%", iface);
}

QByteArray templateText()
{
    return readAll(QStringLiteral("zelvo_config/config/setting.xml"));
}
} // namespace

using UserSettings = ShellTest;

TEST_F(UserSettings, FirstStartCopiesBothTemplates)
{
    ASSERT_FALSE(QFile::exists(dataDir()));
    UsrSetting s(true);
    EXPECT_FALSE(s.hasError);
    EXPECT_EQ(readAll(settingFile()), templateText());
    EXPECT_TRUE(s.language.isEmpty());
    EXPECT_TRUE(s.devName.isEmpty());

    UsettingWindow w;
    EXPECT_EQ(readAll(updateFile()),
              readAll(QStringLiteral("zelvo_config/config/updater/settings.json")));
    const QVariantMap m = w.getUpdateSetting();
    EXPECT_EQ(m.value(QStringLiteral("perweekCheckVer")), QVariant(true));
    EXPECT_EQ(m.value(QStringLiteral("lastUpdateVerTimestamp")).toString(), QStringLiteral("0"));
    EXPECT_TRUE(w.form()->rbUpdateCheckOnceAWeek->isChecked());
}

TEST_F(UserSettings, ValidFileIsLoadedAndCJTAGKept)
{
    for (const char *iface : {"SWD", "JTAG", "cJTAG", ""}) {
        writeAll(settingFile(), valid(iface));
        UsrSetting s(true);
        EXPECT_FALSE(s.hasError) << iface;
        EXPECT_EQ(s.language, QStringLiteral("zh_cn"));
        EXPECT_EQ(s.devName, QStringLiteral("Zelvo32M0A")) << "Setting/devName comes first";
        EXPECT_EQ(s.debugInterface, QString::fromLatin1(iface));
        EXPECT_EQ(s.debugInterfaceSpeed, QStringLiteral("15"));
        EXPECT_EQ(s.debugResetType, QStringLiteral("2"));
        EXPECT_EQ(readAll(settingFile()), valid(iface)) << "a valid file is not rewritten";
    }
}

TEST_F(UserSettings, DamagedFilesAreReplacedByTheTemplate)
{
    const struct {
        const char *why;
        QByteArray text;
    } cases[] = {
        {"unsupported language fr", valid().replace("zh_cn", "fr")},
        {"unsupported interface", valid("USB")},
        {"unsupported probe", valid().replace("name=\"JLink\"", "name=\"STLink\"")},
        {"no speed attribute", valid().replace(" speed=\"15\"", "")},
        {"no sirvane", valid().replace("<sirvane>", "<other>").replace("</sirvane>", "</other>")},
        {"serial port without comName", valid().replace(" comName=\"COM3\"", "")},
        {"Language without name", valid().replace("<Language name=\"zh_cn\"/>", "<Language/>")},
        {"not XML", QByteArray("<Setting><Language name=")},
        {"empty file", QByteArray()},
        {"other root", QByteArray("<Other/>")},
    };
    for (const auto &c : cases) {
        writeAll(settingFile(), c.text);
        UsrSetting s(true);
        EXPECT_FALSE(s.hasError) << c.why;
        EXPECT_TRUE(s.language.isEmpty()) << c.why;
        EXPECT_TRUE(s.devName.isEmpty()) << c.why;
        EXPECT_EQ(readAll(settingFile()), templateText()) << c.why;
        // The fresh copy is the document later changes edit.
        EXPECT_TRUE(s.changeDevName(QStringLiteral("Zelvo32V103"))) << c.why;
        UsrSetting again(true);
        EXPECT_EQ(again.devName, QStringLiteral("Zelvo32V103")) << c.why;
    }
}

TEST_F(UserSettings, ChangesAreSavedAndMccPathAddedOnFirstSave)
{
    {
        UsrSetting s(true);
        EXPECT_TRUE(s.changeLanguage(QStringLiteral("zh_cn")));
        EXPECT_TRUE(s.changeDebugToolInfo(QStringLiteral("JLink"), QStringLiteral("cJTAG"),
                                          QStringLiteral("15"), QStringLiteral("1")));
        EXPECT_TRUE(s.changeDevName(QStringLiteral("Zelvo32M0A")));
        EXPECT_FALSE(readAll(settingFile()).contains("MccParsFilePath"));
        EXPECT_TRUE(s.changeMccParsFilePath(QStringLiteral("/tmp/mcc/params.bin")));
    }
    const QByteArray text = readAll(settingFile());
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << text.constData();
    // Added as the last child of Setting.
    EXPECT_GT(text.indexOf("MccParsFilePath"), text.indexOf("</sirvane>"));
    EXPECT_LT(text.indexOf("MccParsFilePath"), text.indexOf("</Setting>"));

    UsrSetting s(true);
    EXPECT_FALSE(s.hasError);
    EXPECT_EQ(s.language, QStringLiteral("zh_cn"));
    EXPECT_EQ(s.debugInterface, QStringLiteral("cJTAG"));
    EXPECT_EQ(s.debugInterfaceSpeed, QStringLiteral("15"));
    EXPECT_EQ(s.debugResetType, QStringLiteral("1"));
    EXPECT_EQ(s.devName, QStringLiteral("Zelvo32M0A"));
    EXPECT_EQ(s.mccParameterFilePath, QStringLiteral("/tmp/mcc/params.bin"));
    // The serial-port group keeps its own devName.
    EXPECT_TRUE(readAll(settingFile()).contains("<devName />") ||
                readAll(settingFile()).contains("<devName/>"));

    // A second save edits the element instead of adding another.
    EXPECT_TRUE(s.changeMccParsFilePath(QStringLiteral("/tmp/other.bin")));
    EXPECT_EQ(readAll(settingFile()).count("MccParsFilePath"), 1);
}

TEST_F(UserSettings, WriteFailureReturnsFalseAndKeepsValue)
{
    UsrSetting s(true);
    QSignalSpy errors(&s, &UsrSetting::err_out);
    // A folder where the file should be: no process can write it, whatever its rights.
    ASSERT_TRUE(QFile::remove(settingFile()));
    ASSERT_TRUE(QDir().mkpath(settingFile()));
    EXPECT_FALSE(s.changeLanguage(QStringLiteral("en")));
    EXPECT_EQ(s.language, QStringLiteral("en"));
    EXPECT_EQ(errors.count(), 1);
}

TEST_F(UserSettings, MissingTemplateIsAnError)
{
    QTemporaryDir empty;
    QDir::setCurrent(empty.path());
    UsrSetting s(true);
    EXPECT_TRUE(s.hasError);
}

// Without the signal, and for the update settings, the module speaks on the console.
TEST_F(UserSettings, ConsoleLinesNameTheModule)
{
    {
        testing::internal::CaptureStdout();
        UsettingWindow w;
        fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "[ msg ] UsrSetting: Create default configuration file for online updates!.\n");
    }
    QTemporaryDir empty;
    QDir::setCurrent(empty.path());
    testing::internal::CaptureStdout();
    UsrSetting s(false);
    fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(s.hasError);
    EXPECT_EQ(out.rfind("[ err ] UsrSetting: Failed to copy ", 0), 0u) << out;
    EXPECT_NE(out.find("!.\n"), std::string::npos) << out;
}

// --- settings.json -----------------------------------------------------------------------

TEST(UpdateSettingsComments, LineRule)
{
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"  \"a\": 1, // note", "  \"a\": 1, "},
        {"// a comment without colon", nullptr},
        {"// comment: with a colon", ""},
        {"\"url\": \"http://127.0.0.1\",", "\"url\": \"http:"},
        {"\"plain\": true,", "\"plain\": true,"},
        {"", ""},
    };
    for (const auto &c : cases) {
        const QString got = UsettingWindow::removeComments(QString::fromUtf8(c.in));
        if (c.out)
            EXPECT_EQ(got, QString::fromUtf8(c.out)) << c.in;
        else
            EXPECT_TRUE(got.isEmpty()) << c.in;
    }
    EXPECT_EQ(UsettingWindow::removeComments(QStringLiteral("a\n// drop\nb")),
              QStringLiteral("a\nb"));
}

using UpdateSettings = ShellTest;

TEST_F(UpdateSettings, ModeSwitchEditsOnlyTheValue)
{
    UsettingWindow w;
    w.form()->rbUpdateCheckAtStartup->setChecked(true);
    QSignalSpy msgs(&w, &UsettingWindow::msgOut);
    w.saveAction();
    ASSERT_EQ(msgs.count(), 1);
    EXPECT_EQ(msgs.at(0).at(0).toString(), QStringLiteral("Configuration updated!"));
    QByteArray expected = readAll(QStringLiteral("zelvo_config/config/updater/settings.json"));
    expected.replace("\"perweekCheckVer\": true,", "\"perweekCheckVer\": false,");
    EXPECT_EQ(readAll(updateFile()), expected) << "comments and layout survive";
    EXPECT_EQ(w.getUpdateSetting().value(QStringLiteral("perweekCheckVer")), QVariant(false));
    EXPECT_TRUE(w.form()->rbUpdateCheckAtStartup->isChecked());
}

TEST_F(UpdateSettings, LastMemberWithoutCommaIsLeftUnchanged)
{
    const QByteArray text = "{\n  \"setting\": {\n    \"lastUpdateVerTimestamp\": \"5\",\n"
                            "    \"perweekCheckVer\": true\n  }\n}\n";
    writeAll(updateFile(), text);
    UsettingWindow w;
    w.form()->rbUpdateCheckAtStartup->setChecked(true);
    w.modifyPar_ifCheckOnceAWeek();
    EXPECT_EQ(readAll(updateFile()), text);
}

TEST_F(UpdateSettings, TimeStamp)
{
    UsettingWindow w;
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    EXPECT_TRUE(w.updateTimeStampForLastUpdateCheck());
    const qint64 stamp = w.getUpdateSetting()
                             .value(QStringLiteral("lastUpdateVerTimestamp"))
                             .toString()
                             .toLongLong();
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, QDateTime::currentSecsSinceEpoch());

    // An empty time stamp is never updated.
    const QByteArray empty = "{\n  \"setting\": {\n    \"perweekCheckVer\": true,\n"
                             "    \"lastUpdateVerTimestamp\": \"\"\n  }\n}\n";
    writeAll(updateFile(), empty);
    EXPECT_TRUE(w.updateTimeStampForLastUpdateCheck());
    EXPECT_EQ(readAll(updateFile()), empty);
}

TEST_F(UpdateSettings, NoCheckThisWeek)
{
    writeAll(updateFile(), "{\n \"setting\": {\n  \"perweekCheckVer\":   false , // x: y\n"
                           "  \"lastUpdateVerTimestamp\":\"12\"\n }\n}\n");
    UsettingWindow w;
    EXPECT_TRUE(w.form()->rbUpdateCheckAtStartup->isChecked());
    w.setNoCheckForUpdateThisWeek();
    const QVariantMap m = w.getUpdateSetting();
    EXPECT_EQ(m.value(QStringLiteral("perweekCheckVer")), QVariant(true));
    EXPECT_NE(m.value(QStringLiteral("lastUpdateVerTimestamp")).toString(), QStringLiteral("12"));
}

TEST_F(UpdateSettings, DamagedFileIsTreatedAsMissing)
{
    for (const QByteArray &bad :
         {QByteArray("not json"), QByteArray("{\"other\": {}}"), QByteArray("{\"setting\": 3}")}) {
        writeAll(updateFile(), bad);
        UsettingWindow w;
        EXPECT_EQ(w.getUpdateSetting().value(QStringLiteral("perweekCheckVer")), QVariant(true))
            << bad.constData();
        EXPECT_EQ(readAll(updateFile()),
                  readAll(QStringLiteral("zelvo_config/config/updater/settings.json")));
    }
}

TEST_F(UpdateSettings, MissingSampleGivesEmptyResult)
{
    QTemporaryDir empty;
    QDir::setCurrent(empty.path());
    UsettingWindow w;
    QSignalSpy errors(&w, &UsettingWindow::errOut);
    EXPECT_TRUE(w.getUpdateSetting().isEmpty());
    EXPECT_EQ(errors.count(), 1);
}
