// The main window offscreen: form, language, log, help, drops, width timer, restart, close.
#include "shell_fixture.h"

#include "MoCatalog/UMoCatalog.h"
#include "production/ProductionPage.h"
#include "ui_UsrSetting.h"
#include "ui_mainUI.h"
#include "usetting/usetting.h"
#include "usr_def.h"
#include "zelvo_config.h"

#include <QAction>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QToolBar>
#include <QUrl>

#include <memory>

namespace
{
QString logText(McuProgrammer &w)
{
    return w.form()->textBrowser_ProgramInfoOut->toPlainText();
}

void storeLanguage(const QString &settingFile, const char *lang)
{
    const QByteArray tmpl = readAll(QStringLiteral("zelvo_config/config/setting.xml"));
    QByteArray text = tmpl;
    text.replace("<Language name=\"\"", QByteArray("<Language name=\"") + lang + "\"");
    writeAll(settingFile, text);
}

struct EnvGuard {
    explicit EnvGuard(const char *name, const QByteArray &value) : name(name)
    {
        had = qEnvironmentVariableIsSet(name);
        old = qgetenv(name);
        qputenv(name, value);
    }
    ~EnvGuard()
    {
        if (had)
            qputenv(name, old);
        else
            qunsetenv(name);
    }
    const char *name;
    bool had;
    QByteArray old;
};
} // namespace

using MainWindow = ShellTest;

TEST_F(MainWindow, FormObjectsTextsAndOrder)
{
    McuProgrammer w;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Zelvo Config"));
    EXPECT_EQ(w.size(), QSize(1109, 741));
    EXPECT_EQ(w.minimumSize(), QSize(1109, 741));
    QTabWidget *tabs = w.form()->tabWidgetProgram;
    const QStringList pages = {"tab_Flash", "tab_OptionBytes", "tab_MutiCore", "tab_MergeDownload",
                               "tab_Tools"};
    const QStringList titles = {"Flash Data", "Option Bytes", "Multi-Cores", "Merge Download",
                                "Tools"};
    ASSERT_EQ(tabs->count(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(tabs->widget(i)->objectName(), pages[i]);
        EXPECT_EQ(tabs->tabText(i), titles[i]);
    }
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_FALSE(tabs->isTabEnabled(2));

    // Tool bar order.
    QStringList order;
    for (QAction *a : w.form()->toolBar_top->actions()) {
        QWidget *wid = w.form()->toolBar_top->widgetForAction(a);
        order << (a->objectName().isEmpty() && wid ? wid->objectName() : a->objectName());
    }
    const QStringList expected = {"l2_action_file_open",
                                  "l2_action_file_save",
                                  "cbbTargetMcuSel",
                                  "cbbDebugerSel",
                                  "cbbDbgInterfaceSel",
                                  "cbbDebugInterfaceSpeed",
                                  "lbResetType",
                                  "cbbResetType",
                                  "l2_action_debug_connect",
                                  "l2_action_debug_program",
                                  "l2_action_debug_read_current_page",
                                  "l2_action_debug_erase_chip",
                                  "actionResetNoHalt"};
    EXPECT_EQ(order, expected);

    // Menus in their order (separators left out).
    auto names = [](QMenu *m) {
        QStringList out;
        for (QAction *a : m->actions())
            if (!a->isSeparator())
                out << (a->menu() ? a->menu()->objectName() : a->objectName());
        return out;
    };
    EXPECT_EQ(names(w.form()->menu_file),
              (QStringList{"l2_action_file_open", "l2_action_file_save", "l2_action_jlink_patch",
                           "menu_file_firmwareLoadHistory_2", "actionloadCacheFile_L",
                           "actionclearCacheFile_C", "actionOpenCacheDir_D",
                           "menuLanguage_Settings_G", "actionSettings_T"}));
    EXPECT_EQ(names(w.form()->menu_debug),
              (QStringList{"menuDebug_D", "l2_action_debug_SelectAllWrp_A",
                           "l2_action_debug_UnSelectAllWrp_U", "actionloadMccParameters",
                           "actionsaveMccParameters", "actionSpecValueDataMaker_M",
                           "l2_action_debug_ContinuousOpTest_T", "actionProduction"}));
    EXPECT_EQ(names(w.form()->menuDebug_D),
              (QStringList{"l2_action_debug_connect", "l2_action_debug_program",
                           "l2_action_debug_read_current_page", "l2_action_debug_erase_chip",
                           "actionResetNoHalt", "actionResetAndHalt", "actionHaltMcu", "actionGo",
                           "l2_action_debug_read_uid"}));
    EXPECT_EQ(names(w.form()->menu_H),
              (QStringList{"l2_action_help_about_qt", "l2_action_help_license",
                           "l2_action_help_VersionHistory_H", "l2_action_help_UsrManuals",
                           "actionAbout_Zelvo_Config_B"}));
    EXPECT_TRUE(w.form()->l2_action_debug_connect->isCheckable());

    // Selectors and their defaults.
    EXPECT_EQ(w.cbbDebugerSel->currentText(), QStringLiteral("JLink"));
    EXPECT_EQ(w.cbbDbgInterfaceSel->count(), 3);
    EXPECT_EQ(w.cbbDbgInterfaceSel->currentText(), QStringLiteral("SWD"));
    EXPECT_EQ(w.cbbDebugInterfaceSpeed->count(), 17);
    EXPECT_EQ(w.cbbDebugInterfaceSpeed->currentText(), QStringLiteral("5MHz"));
    EXPECT_EQ(w.cbbResetType->currentIndex(), 0);
    EXPECT_TRUE(w.form()->cB_runAfterWrite->isChecked());
    EXPECT_TRUE(w.form()->chkMergeFile1->isChecked());
    EXPECT_TRUE(w.form()->chkMergeFile2->isChecked());
    EXPECT_FALSE(w.form()->chkMergeFile3->isChecked());

    // Debug actions are off until a connection.
    for (QAction *a : {w.form()->l2_action_debug_program, w.form()->actionGo,
                       w.form()->l2_action_debug_ContinuousOpTest_T, w.form()->actionHaltMcu})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_TRUE(w.form()->l2_action_debug_connect->isEnabled());

    // Every action carries an icon.
    for (QAction *a : w.findChildren<QAction *>()) {
        if (!a->objectName().isEmpty() && !a->isSeparator() && !a->menu() && a->parent() == &w) {
            EXPECT_FALSE(a->icon().isNull()) << a->objectName().toStdString();
        }
    }
}

TEST_F(MainWindow, OperatorModeWithAJobLocksTheEditingPages)
{
    McuProgrammer w;
    QAction *open = w.findChild<QAction *>("actionProduction");
    ASSERT_TRUE(open);
    open->trigger();
    auto *page = w.findChild<ProductionPage *>();
    ASSERT_TRUE(page);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    page->stationFile = dir.filePath("station.json");
    writeAll(dir.filePath("fw.bin"), "fw");
    const QByteArray job =
        "{\"zelvo_job\": 1, \"device\": \"Zelvo32M0A\", \"steps\": [\"program\"], "
        "\"firmware\": [{\"file\": \"fw.bin\", \"sha256\": \"" +
        QCryptographicHash::hash("fw", QCryptographicHash::Sha256).toHex() + "\"}]}";
    writeAll(dir.filePath("a.zjob"), job);
    ASSERT_TRUE(page->setOperatorPassword("pw"));
    ASSERT_TRUE(page->setOperatorMode(true));
    EXPECT_TRUE(w.form()->tabWidgetProgram->isEnabled()) << "no job loaded yet";
    ASSERT_TRUE(page->openJob(dir.filePath("a.zjob")));
    EXPECT_FALSE(w.form()->tabWidgetProgram->isEnabled());
    EXPECT_FALSE(w.form()->actionSettings_T->isEnabled());
    EXPECT_FALSE(page->setOperatorMode(false, "nope"));
    EXPECT_FALSE(w.form()->tabWidgetProgram->isEnabled());
    EXPECT_TRUE(page->setOperatorMode(false, "pw"));
    EXPECT_TRUE(w.form()->tabWidgetProgram->isEnabled());
    EXPECT_TRUE(w.form()->actionSettings_T->isEnabled());
}

TEST_F(MainWindow, HexValidators)
{
    McuProgrammer w;
    QLineEdit *f = w.form()->lineEdit_flashStartAddr;
    const struct {
        const char *text;
        bool ok;
    } cases[] = {{"0x08000000", true},   {"0X1f", true},      {"0x", false},
                 {"0x123456789", false}, {"08000000", false}, {"0xZZ", false}};
    for (const auto &c : cases) {
        QString t = QString::fromLatin1(c.text);
        int pos = 0;
        EXPECT_EQ(f->validator()->validate(t, pos) == QValidator::Acceptable, c.ok) << c.text;
    }
    for (QLineEdit *e : {w.form()->lineEdit_flashSize, w.lineEdit_gotoAddr,
                         w.form()->leMergeOffset1, w.form()->leMergeOffset5})
        EXPECT_NE(e->validator(), nullptr);
}

TEST_F(MainWindow, LogColoursPrefixesAndContextMenu)
{
    McuProgrammer w;
    QTextBrowser *log = w.form()->textBrowser_ProgramInfoOut;
    log->clear();
    w.msg_show(QStringLiteral("first"));
    w.msg_show(QStringLiteral(" more"), false);
    w.err_show(QStringLiteral("bad<br>second line"));
    w.jlinkPatchErrShow(QStringLiteral("p"));
    w.ZelvoUsrOptErrShow(QStringLiteral("e"));
    w.ZelvoUsrOptMsgShow(QStringLiteral("m"));
    const QStringList lines = log->toPlainText().split(QLatin1Char('\n'));
    const QStringList expected = {"[ msg ] first more", "[ err ] bad",
                                  "second line",        "[ err ] JLinkPatch: p",
                                  "[ err ] UsrOpt: e",  "[ msg ] UsrOpt: m"};
    EXPECT_EQ(lines, expected);
    const QString html = log->toHtml();
    EXPECT_TRUE(html.contains(QStringLiteral("#ff0033"), Qt::CaseInsensitive));
    EXPECT_TRUE(html.contains(QStringLiteral("#339933"), Qt::CaseInsensitive));

    QStringList menu;
    for (QAction *a : log->actions())
        menu << a->text();
    EXPECT_EQ(menu, (QStringList{"Clear", "Select all", "Copy the selected content"}));
    EXPECT_EQ(log->contextMenuPolicy(), Qt::ActionsContextMenu);
    log->actions().at(0)->trigger();
    EXPECT_TRUE(log->toPlainText().isEmpty());
}

TEST_F(MainWindow, LanguageByStoredValueAndLocale)
{
    const struct {
        const char *stored;
        const char *locale;
        bool chinese;
        const char *saved;
    } cases[] = {
        {"en", "zh_CN.UTF-8", false, "en"}, {"zh_cn", "en_US.UTF-8", true, "zh_cn"},
        {"", "zh_CN.UTF-8", true, "zh_cn"}, {"", "Chinese (Simplified)_China.936", true, "zh_cn"},
        {"", "en_US.UTF-8", false, "en"},   {"", "de_DE", false, "en"},
    };
    for (const auto &c : cases) {
        storeLanguage(settingFile(), c.stored);
        EnvGuard env("LC_ALL", c.locale);
        McuProgrammer w;
        EXPECT_EQ(w.isChineseLanguage, c.chinese) << c.stored << " / " << c.locale;
        EXPECT_EQ(w.usrSetting()->language, QString::fromLatin1(c.saved));
        UsrSetting reread(true);
        EXPECT_EQ(reread.language, QString::fromLatin1(c.saved)) << "stored in the file";
    }
}

TEST_F(MainWindow, ChineseReallyShows)
{
    storeLanguage(settingFile(), "zh_cn");
    EnvGuard env("LC_ALL", "C"); // no Chinese locale at all
    McuProgrammer w;
    ASSERT_TRUE(w.isChineseLanguage);
    // Form texts from the compiled Qt translation.
    EXPECT_EQ(w.form()->tabWidgetProgram->tabText(0), QStringLiteral("Flash 数据"));
    EXPECT_EQ(w.form()->menu_file->title(), QStringLiteral("文件(&F)"));
    // Program texts from the gettext catalogue, whatever the Qt context.
    ASSERT_NE(w.messageCatalog(), nullptr);
    EXPECT_EQ(w.lbResetType->text(), QStringLiteral("复位类型"));
    EXPECT_EQ(QCoreApplication::translate("AnyContext", "Language setting failed!"),
              QStringLiteral("语言设置失败！"));
    EXPECT_TRUE(logText(w).contains(QStringLiteral("JLink 78200，安装路径：")));
    // Settings window texts and Qt's own texts.
    EXPECT_EQ(w.settingWindow()->form()->btnSave->text(), QStringLiteral("保存"));
    EXPECT_NE(QCoreApplication::translate("QLineEdit", "&Copy"), QStringLiteral("&Copy"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Zelvo Config"));
}

TEST_F(MainWindow, EnglishInstallsNoCatalogue)
{
    storeLanguage(settingFile(), "en");
    McuProgrammer w;
    EXPECT_EQ(w.messageCatalog(), nullptr);
    EXPECT_TRUE(w.installedTranslators().isEmpty());
    EXPECT_EQ(QCoreApplication::translate("AnyContext", "Language setting failed!"),
              QStringLiteral("Language setting failed!"));
}

TEST_F(MainWindow, MissingTranslationFilesAreReported)
{
    // A tree that holds the settings templates but no Qt translation files; once without
    // and once with the message catalogue, which comes after them and so leaves their
    // reports as written.
    const QString catalogue =
        QStringLiteral("zelvo_config/translate/locale/zh_CN/LC_MESSAGES/tr_zelvo_config.mo");
    ASSERT_TRUE(QFile::exists(catalogue));
    const QString oldProg = usr_def::program_dir();
    const QString oldCwd = QDir::currentPath();
    for (const bool withCatalogue : {false, true}) {
        QTemporaryDir tree;
        copySettingsTemplates(tree.path());
        if (withCatalogue) {
            QDir().mkpath(tree.filePath(QFileInfo(catalogue).path()));
            ASSERT_TRUE(QFile::copy(catalogue, tree.filePath(catalogue)));
        }
        storeLanguage(settingFile(), "zh_cn");
        QDir::setCurrent(tree.path());
        usr_def::program_dir() = tree.path();
        {
            McuProgrammer w;
            const QString log = logText(w);
            for (const char *m : {"can not find tr_mainUI.qm!", "can not find qt_zh_CN.qm!",
                                  "can not find tr_usrSetting.qm!"})
                EXPECT_TRUE(log.contains(QString::fromLatin1(m))) << m << " " << withCatalogue;
            EXPECT_EQ(w.messageCatalog() != nullptr, withCatalogue)
                << "a missing catalogue is silent";
            EXPECT_EQ(w.form()->tabWidgetProgram->tabText(0), QStringLiteral("Flash Data"));
        }
        usr_def::program_dir() = oldProg;
        QDir::setCurrent(oldCwd);
    }
}

TEST_F(MainWindow, BrokenSettingsEndTheProgram)
{
    QTemporaryDir empty; // no template to copy
    QDir::setCurrent(empty.path());
    DialogCloser closer;
    McuProgrammer w;
    EXPECT_TRUE(w.startupEnded());
    ASSERT_EQ(proc.exits, QList<int>{0});
    ASSERT_EQ(closer.seen.size(), 1);
    EXPECT_EQ(closer.seen[0].title, QStringLiteral("Error"));
    EXPECT_EQ(closer.seen[0].text, QStringLiteral("Failed to initialize user profile!"));
}

// White option texts must not make the check mark white on the white box: a checked box
// has a dark mark inside its indicator, an unchecked one none.
TEST_F(MainWindow, CheckedBoxesShowTheirMark)
{
    McuProgrammer w;
    w.show();
    QCheckBox *box = w.form()->cB_runAfterWrite;
    auto darkInIndicator = [box](bool checked) {
        box->setChecked(checked);
        QStyleOptionButton opt;
        opt.initFrom(box);
        const QRect ind = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, box);
        const QImage img = box->grab().toImage();
        int dark = 0;
        for (int y = ind.top() + 3; y <= ind.bottom() - 3; ++y)
            for (int x = ind.left() + 3; x <= ind.right() - 3; ++x)
                dark += qGray(img.pixel(x, y)) < 96;
        return dark;
    };
    EXPECT_EQ(darkInIndicator(false), 0);
    EXPECT_GT(darkInIndicator(true), 4);
}

// The window's white label text must not reach the light file dialogs it opens.
TEST_F(MainWindow, FileDialogTextsStayDark)
{
    McuProgrammer w;
    w.show();
    QFileDialog dlg(&w);
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.show();
    const QList<QLabel *> labels = dlg.findChildren<QLabel *>();
    ASSERT_FALSE(labels.isEmpty());
    for (QLabel *l : labels) {
        l->ensurePolished();
        EXPECT_LT(qGray(l->palette().color(QPalette::WindowText).rgb()), 96)
            << l->objectName().toStdString();
    }
    dlg.close();
}

TEST_F(MainWindow, WidthTimerRelayoutsOnlyOnChange)
{
    McuProgrammer w;
    w.show();
    ASSERT_TRUE(waitFor([&] { return w.dataBrowserRelayouts() >= 1; })); // first tick
    const int first = w.dataBrowserRelayouts();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(w.winWidthOld, w.width());
    // Same width: several ticks, no re-layout.
    for (int i = 0; i < 5; ++i) {
        QTimerEvent tick(w.widthTimerId());
        QCoreApplication::sendEvent(&w, &tick);
    }
    EXPECT_EQ(w.dataBrowserRelayouts(), first);
    w.resize(w.width() + 100, w.height());
    ASSERT_TRUE(waitFor([&] { return w.dataBrowserRelayouts() == first + 1; }));
    for (int i = 0; i < 5; ++i) {
        QTimerEvent tick(w.widthTimerId());
        QCoreApplication::sendEvent(&w, &tick);
    }
    EXPECT_EQ(w.dataBrowserRelayouts(), first + 1);
    EXPECT_EQ(w.winWidthOld, w.width());
}

TEST_F(MainWindow, DropsOpenTheFirstFileOrReportText)
{
    McuProgrammer w;
    QSignalSpy dropped(&w, &McuProgrammer::fileDropped);
    auto drop = [&](QMimeData *data) {
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent ev(QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &ev);
    };
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.hex")),
                   QUrl::fromLocalFile(QStringLiteral("/tmp/b.bin"))});
    drop(&files);
    ASSERT_EQ(dropped.count(), 1);
    EXPECT_EQ(dropped.at(0).at(0).toString(), QStringLiteral("/tmp/a.hex"));

    QMimeData text;
    text.setText(QStringLiteral("just text"));
    drop(&text);
    EXPECT_EQ(dropped.count(), 1);
    EXPECT_TRUE(logText(w).contains(
        QStringLiteral("[ err ] File format error: Catalog file is not a *. bin or *. hex file!")));
}

TEST_F(MainWindow, LanguageSwitchSavesAndRestarts)
{
    storeLanguage(settingFile(), "en");
    McuProgrammer w;
    DialogCloser closer;
    w.form()->actionzh_cn_C->trigger();
    EXPECT_EQ(UsrSetting(true).language, QStringLiteral("zh_cn"));
    ASSERT_EQ(closer.seen.size(), 1);
    EXPECT_EQ(closer.seen[0].title, QStringLiteral("Info"));
    ASSERT_EQ(proc.starts.size(), 1);
    EXPECT_EQ(proc.starts[0].program, QCoreApplication::applicationFilePath());
    EXPECT_TRUE(proc.starts[0].args.isEmpty());
    EXPECT_EQ(proc.exits, QList<int>{0});
    EXPECT_TRUE(
        logText(w).contains(QStringLiteral("restart ") + QCoreApplication::applicationFilePath()));

    // Saving fails: no restart.
    proc.starts.clear();
    proc.exits.clear();
    ASSERT_TRUE(QFile::remove(settingFile()));
    ASSERT_TRUE(QDir().mkpath(settingFile()));
    w.form()->actionen_E->trigger();
    EXPECT_TRUE(proc.starts.isEmpty());
    EXPECT_TRUE(logText(w).contains(QStringLiteral("[ err ] Language setting failed!")));
}

TEST_F(MainWindow, HelpDialogsAndDocuments)
{
    McuProgrammer w;
    DialogCloser closer;
    w.form()->actionAbout_Zelvo_Config_B->trigger();
    w.form()->l2_action_help_about_qt->trigger();
    w.form()->l2_action_help_VersionHistory_H->trigger();
    w.form()->l2_action_help_license->trigger();
    ASSERT_EQ(closer.seen.size(), 4);
    EXPECT_EQ(closer.seen[0].title, QStringLiteral("About Zelvo Config"));
    EXPECT_TRUE(closer.seen[0].text.startsWith(QStringLiteral("version: 1.5.0.0.<br>url: ")));
    EXPECT_EQ(closer.seen[1].title, QStringLiteral("About Qt"));
    EXPECT_TRUE(closer.seen[1].text.startsWith(
        QStringLiteral("Qt version: %1.<br>").arg(QString::fromLatin1(qVersion()))));
    EXPECT_EQ(closer.seen[2].title, QStringLiteral("Update history"));
    EXPECT_EQ(closer.seen[3].title, QStringLiteral("Licence"));

    w.form()->l2_action_help_UsrManuals->trigger();
    ASSERT_EQ(proc.opened.size(), 1);
    EXPECT_TRUE(proc.opened[0].endsWith(QStringLiteral("UserManual_en.pdf")));
    EXPECT_TRUE(readAll(proc.opened[0]).startsWith("%PDF-"))
        << "the manual is built into the run-time tree";
    EXPECT_TRUE(
        readAll(QStringLiteral("zelvo_config/doc/UserManual_zh_cn.pdf")).contains("NotoSansCJK"))
        << "the Chinese manual carries its CJK font";
    proc.openSucceeds = false;
    w.form()->l2_action_help_UsrManuals->trigger();
    EXPECT_TRUE(logText(w).contains(QStringLiteral("[ err ] Failed to open ")));

    // The shipped history has an internal part that is never shown.
    const QString history =
        QString::fromUtf8(readAll(QStringLiteral("zelvo_config/doc/UpdateHistory_en.txt")));
    EXPECT_FALSE(McuProgrammer::updateHistoryText(history).contains(QStringLiteral("Internal")));
    EXPECT_EQ(McuProgrammer::updateHistoryText(QStringLiteral("all of it")),
              QStringLiteral("all of it"));
    EXPECT_EQ(McuProgrammer::updateHistoryText(QStringLiteral("a\n---------\nb\n---------\nc")),
              QStringLiteral("a\n"));
}

TEST_F(MainWindow, MissingHistoryIsLogged)
{
    QTemporaryDir tree;
    copySettingsTemplates(tree.path(), false);
    QDir::setCurrent(tree.path());
    McuProgrammer w;
    DialogCloser closer;
    w.form()->l2_action_help_VersionHistory_H->trigger();
    EXPECT_TRUE(closer.seen.isEmpty());
    EXPECT_TRUE(logText(w).contains(
        QStringLiteral("[ err ] ./zelvo_config/doc/UpdateHistory_en.txt not found!")));
}

TEST_F(MainWindow, ToolsPageStartsSiblingTools)
{
    McuProgrammer w;
    w.form()->btnToolSirvane->click();
    w.form()->btnToolMortanel->click();
    ASSERT_EQ(proc.starts.size(), 2);
    EXPECT_TRUE(proc.starts[0].program.contains(QStringLiteral("Sirvane")));
    EXPECT_TRUE(proc.starts[1].program.contains(QStringLiteral("Mortanel")));
    EXPECT_TRUE(proc.starts[0].args.isEmpty());
    EXPECT_EQ(w.form()->btnToolSirvane->toolTip(), QStringLiteral("Open the uart ISP tool."));
    EXPECT_TRUE(w.form()->btnToolMortanel->toolTip().isEmpty());
}

TEST_F(MainWindow, SettingsWindowReportsToTheLog)
{
    McuProgrammer w;
    w.form()->actionSettings_T->trigger();
    EXPECT_TRUE(w.settingWindow()->isVisible());
    EXPECT_EQ(w.settingWindow()->windowTitle(), QStringLiteral("Setting"));
    w.settingWindow()->form()->btnSave->click();
    EXPECT_FALSE(w.settingWindow()->isVisible());
    EXPECT_TRUE(logText(w).contains(QStringLiteral("[ msg ] Configuration updated!")));
}

TEST_F(MainWindow, CloseEndsTheProcess)
{
    McuProgrammer w;
    w.show();
    w.close();
    EXPECT_EQ(proc.exits, QList<int>{0});
}
